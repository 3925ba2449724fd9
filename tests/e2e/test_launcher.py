"""The button "Run Tavrel" (113): the archive utility found in the registry,
as a classic "open" command or as a packaged entry started through
"TavrelUWPHelper.exe", is started on the file the user started (never the
private copy), in that file's folder. A probe program stands in for the
utility and its launcher and records what it was given."""
import os
import shutil
import unittest
from unittest import mock

import sfxtest

PROBE = os.path.join(sfxtest.DRIVER_DIR, "utility_probe.exe")
DELIMITER = "{20083F0D-D8B0-49E2-B454-D6DA05DFFB81}"
NOT_FOUND = "Tavrel not found on your system."
KEYS = ["HKCR\\tavrel", "HKCR\\.qvcloud", "HKCR\\AppX", "HKCR\\AppXdword", "HKCR\\AppXforeign", "HKCR\\AppXgood",
        "HKCR\\AppXbinary"]



def reg(*args):
    r = sfxtest.wine_run("reg", *args)
    return r.returncode


def reg_add(key, value=None, data="", kind="REG_SZ"):
    name = ["/ve"] if value is None else ["/v", value]
    assert reg("add", key, *name, "/t", kind, "/d", data, "/f") == 0, key


class Launcher(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.clear_registry()
        self.addCleanup(self.clear_registry)
        self.bin = self.path("bin")
        os.makedirs(self.bin)
        for name in ["tavrel.exe", "TavrelUWPHelper.exe"]:
            shutil.copy(PROBE, os.path.join(self.bin, name))
        # The packaged launcher is found by the shell's search for programs.
        patcher = mock.patch.dict(os.environ, {"WINEPATH": sfxtest.winpath(self.bin)})
        patcher.start()
        self.addCleanup(patcher.stop)
        self.temp = self.path("temp")
        os.makedirs(self.temp)
        self.env = {"TMP": sfxtest.winpath(self.temp), "TEMP": sfxtest.winpath(self.temp)}
        self.zip = sfxtest.make_zip(self.path("a.zip"), {"a.txt": "alpha"})

    def clear_registry(self):
        for key in KEYS:
            reg("delete", key, "/f")

    def sfx(self, *options, name="setup.exe"):
        exe = self.path("start here", name)
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        return sfxtest.make_sfx(exe, self.zip, "--folder", sfxtest.winpath(self.path("out")), "--utility-button",
                                *options)

    def classic(self, command=None):
        if command is None:
            command = f'"{sfxtest.winpath(os.path.join(self.bin, "tavrel.exe"))}" "%1"'
        reg_add("HKCR\\tavrel\\shell\\open\\command", data=command)

    def packaged(self):
        progids = "HKCR\\.qvcloud\\OpenWithProgids"
        entries = [
            # (value name, identifier (type, data), executable (type, data))
            ("AppX", ("REG_SZ", "TavrelComputing.Tavrel_1!App"), ("REG_SZ", "Wrong\\exact-appx.exe")),
            ("AppXdword", ("REG_DWORD", "7"), ("REG_SZ", "Wrong\\dword-id.exe")),
            ("AppXbinary", ("REG_SZ", "TavrelComputing.Tavrel_1!App"), ("REG_BINARY", "41004200")),
            ("AppXforeign", ("REG_SZ", "OtherMaker.Tool_1!App"), ("REG_SZ", "Wrong\\other-maker.exe")),
            ("AppXgood", ("REG_SZ", "tavrelcomputing.Tavrel_1!App"), ("REG_SZ", "Tavrel\\Tavrel.exe")),
        ]
        for name, (id_kind, identifier), (exe_kind, executable) in entries:
            reg_add(progids, name, "", "REG_SZ")
            reg_add(f"HKCR\\{name}\\Application", "AppUserModelID", identifier, id_kind)
            reg_add(f"HKCR\\{name}\\Shell\\open", "PackageRelativeExecutable", executable, exe_kind)

    def started(self, name):
        """What the probe named `name` recorded: [(command line, folder)]."""
        log = os.path.join(self.bin, name + ".log")
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        runs = []
        for line in lines:
            if line.startswith("CMDLINE "):
                runs.append([line[8:], None])
            elif line.startswith("CWD ") and runs:
                runs[-1][1] = line[4:]
        return [tuple(r) for r in runs]

    def parameters(self, command_line, program):
        """The parameters after the program's word, which names `program`."""
        if command_line.startswith('"'):
            word, rest = command_line[1:].split('"', 1)
        else:
            word, _, rest = command_line.partition(" ")
        self.assertEqual(word.lower(), sfxtest.winpath(program).lower())
        return rest.lstrip(" ")

    def press(self, exe, steps):
        return self.drive(exe, steps, env=self.env)

    def press_and_wait_for(self, exe, probe):
        # The utility is part of the run: the driver ends whatever is left
        # of it, so it waits until the probe has written its record.
        log = os.path.join(self.bin, probe + ".log")
        return self.press(exe, ["dialog", "click:113", "gone", f"waitfile:{log}", "exit:0"])

    def test_classic_installation(self):
        self.classic()
        exe = self.sfx()
        r = self.press_and_wait_for(exe, "tavrel.exe")
        self.assertEqual(r.boxes, [])
        ((line, folder),) = self.started("tavrel.exe")
        self.assertEqual(self.parameters(line, os.path.join(self.bin, "tavrel.exe")), f'"{sfxtest.winpath(exe)}"')
        self.assertEqual(folder, sfxtest.winpath(os.path.dirname(exe)))
        self.assertEqual(self.started("TavrelUWPHelper.exe"), [])
        self.assertEqual(os.listdir(self.temp), [])

    def test_packaged_installation(self):
        self.packaged()
        exe = self.sfx()
        r = self.press_and_wait_for(exe, "TavrelUWPHelper.exe")
        self.assertEqual(r.boxes, [])
        ((line, folder),) = self.started("TavrelUWPHelper.exe")
        expected = f'RunExe{DELIMITER}Tavrel\\Tavrel.exe{DELIMITER}"{sfxtest.winpath(exe)}"'
        self.assertEqual(self.parameters(line, os.path.join(self.bin, "TavrelUWPHelper.exe")), expected)
        self.assertEqual(folder, sfxtest.winpath(os.path.dirname(exe)))
        self.assertEqual(self.started("tavrel.exe"), [])

    def test_not_found_and_shift_keep_the_dialog(self):
        exe = self.sfx()
        # Nothing registered; then installed but Shift held with the click.
        for what in ["nothing installed", "shift held"]:
            with self.subTest(what):
                if what == "shift held":
                    self.classic()
                    self.packaged()
                    steps = ["dialog", "shift:1", "click:113", "box:ok", "shift:0", "click:104", "box:ok",
                             "click:2", "exit:0"]
                else:
                    steps = ["dialog", "click:113", "box:ok", "click:104", "box:ok", "click:2", "exit:0"]
                r = self.press(exe, steps)
                box = r.boxes[0]
                self.assertTrue(box.text.startswith(NOT_FOUND), box.text)
                self.assertEqual((box.icon, box.buttons, box.owner), ("none", ["ok"], "dialog"))
                # The dialog stayed: its Help box came next.
                self.assertEqual(len(r.boxes), 2)
                self.assertEqual(self.started("tavrel.exe") + self.started("TavrelUWPHelper.exe"), [])

    def test_failed_start_shows_nothing_and_keeps_the_dialog(self):
        missing = sfxtest.winpath(os.path.join(self.bin, "missing.exe"))
        self.classic(f'"{missing}" "%1"')
        exe = self.sfx()
        # Help is the next click: its box is the first one seen.
        r = self.press(exe, ["dialog", "click:113", "click:104", "box:ok", "click:2", "exit:0"])
        (box,) = r.boxes
        self.assertFalse(box.text.startswith(NOT_FOUND), box.text)
        self.assertIn("setup.exe", box.text)


if __name__ == "__main__":
    unittest.main()
