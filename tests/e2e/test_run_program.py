"""Installer mode (mksfx --run, --temp): after a run in which every file was
unzipped the self-extractor starts a program of the archive from the target
folder and ends with its exit code. The program is run_probe.exe, which
writes its command line, working folder, own path and the files beside it
to SFX_PROBE_REPORT and ends with SFX_PROBE_EXIT (or crashes); a test holds
it, or the child it starts, with a gate of two files (see run_probe.cpp)."""
import os
import re
import subprocess
import time
import unittest

import sfxtest

PROGRAM = "app\\run_probe.exe"  # where it lands under the target
STORED = "app/run_probe.exe"     # its stored name, as the block holds it
NOT_STARTED = STORED + " was not started."
NO_PRIVATE_FOLDER = "Cannot prepare a private folder for this self-extractor in the temporary folder\n{}\n\nNothing was unzipped."
HEADER_CORRUPT = "Tavrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
ACCESS_VIOLATION = 0xC0000005
HOLD_S = 60
# What MakePrivateFolder calls a --temp folder: the mark, then hex digits.
TEMP_TARGET = r"~sfx[1-9a-f][0-9a-f]{0,7}"


def block_at(b):
    """Where the extension block starts: its version and options (1, 0)
    come right before the program's path."""
    return b.index(b"\x01\x00" + STORED.encode() + b"\0") - 6


def probe_path():
    return sfxtest.require(os.path.join(sfxtest.DRIVER_DIR, "run_probe.exe"), "the run probe")


class RunCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.temp = self.path("temp")
        os.makedirs(self.temp)
        self.report = self.path("report.txt")
        self.out = self.path("out")
        with open(probe_path(), "rb") as f:
            probe = f.read()
        self.tree = self.path("tree")
        sfxtest.write_tree(self.tree, {"app/run_probe.exe": probe, "app/data.txt": "data", "readme.txt": "read me"})

    def sfx(self, *options, name="setup.exe", tree=None):
        exe = self.path("start", name)
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        r = subprocess.run([sfxtest.mksfx_path(), "-o", exe, *options, "-C", tree or self.tree, "."],
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def env(self, code=0, crash=False, temp=None):
        temp = temp or sfxtest.winpath(self.temp)
        e = {"TMP": temp, "TEMP": temp, "SFX_PROBE_REPORT": sfxtest.winpath(self.report), "SFX_PROBE_EXIT": str(code)}
        if crash:
            e["SFX_PROBE_CRASH"] = "1"
        return e

    def gate(self, env):
        """env with the probe's gate: (env, the file it creates when held,
        the file that lets it go on)."""
        up, go = self.path("held.up"), self.path("held.go")
        for f in (up, go):
            if os.path.exists(f):
                os.remove(f)
        return dict(env, SFX_PROBE_UP=sfxtest.winpath(up), SFX_PROBE_GO=sfxtest.winpath(go)), up, go

    def wait_held(self, run, up):
        deadline = time.monotonic() + HOLD_S
        while not os.path.exists(up) and run.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        return os.path.exists(up)

    def temp_targets(self):
        """The --temp folders in the temporary folder, with what they hold."""
        return {name: sfxtest.read_tree(os.path.join(self.temp, name)) for name in os.listdir(self.temp)
                if re.fullmatch(TEMP_TARGET, name)}

    def probe_report(self):
        """What the probe wrote: its command line, working folder and own path,
        and the names beside it; None when it did not run."""
        if not os.path.exists(self.report):
            return None
        seen = {"file": []}
        with open(self.report, encoding="cp1252") as f:
            for line in f.read().splitlines():
                key, value = line.split("=", 1)
                if key == "file":
                    seen["file"].append(value)
                else:
                    seen[key] = value
        seen["file"].sort()
        return seen


class Started(RunCase):
    def test_from_the_target_folder_with_its_arguments_and_its_exit_code(self):
        target = sfxtest.winpath(self.out)
        cases = [
            # (how, --run text, the arguments it passes, exit code)
            ("auto", f'"{PROGRAM}" "a b" c\\d  -x="1 2"', ' "a b" c\\d  -x="1 2"', 7),
            ("interactive", "app/run_probe.exe", "", 0),
            ("interactive", "APP/RUN_PROBE.EXE /q", " /q", 300),
            ("-AUTO", "app/run_probe.exe", "", 1),
        ]
        for i, (how, run, arguments, code) in enumerate(cases):
            with self.subTest(how=how, run=run):
                if os.path.exists(self.report):
                    os.remove(self.report)
                sfxtest.shutil.rmtree(self.out, ignore_errors=True)
                options = ["--folder", target, "--run", run] + (["--auto"] if how == "auto" else [])
                exe = self.sfx(*options, name=f"s{i}.exe")
                steps = ["dialog", "click:1", f"exit:{code}"] if how == "interactive" else [f"exit:{code}"]
                r = self.drive(exe, steps, env=self.env(code), args="-AUTO" if how == "-AUTO" else None)
                # no success box: the program takes over from the dialog
                self.assertEqual(r.boxes, [])
                seen = self.probe_report()
                self.assertEqual(seen["cmdline"], f'"{target}\\{PROGRAM}"' + arguments)
                self.assertEqual(seen["self"], f"{target}\\{PROGRAM}")
                self.assertEqual(seen["cwd"], target)
                self.assertEqual(seen["file"], ["data.txt", "run_probe.exe"])
                self.assertEqual(r.exit_code, code)
                self.assertEqual(os.listdir(self.temp), [])

    def test_temp_folder_exists_while_it_runs_and_is_gone_after(self):
        temp = sfxtest.winpath(self.temp)
        cases = [
            # (how, probe's end, exit code)
            ("interactive", dict(code=5), 5),
            ("auto", dict(code=0), 0),
            ("auto", dict(crash=True), ACCESS_VIOLATION),
        ]
        for i, (how, end, code) in enumerate(cases):
            with self.subTest(how=how, end=end):
                if os.path.exists(self.report):
                    os.remove(self.report)
                exe = self.sfx("--temp", "--run", "app/run_probe.exe go", *(["--auto"] if how == "auto" else []),
                               name=f"t{i}.exe")
                steps = ["dialog", "click:1", "exit"] if how == "interactive" else ["exit"]
                r = self.drive(exe, steps, env=self.env(**end))
                if how == "interactive":
                    # no folder to choose
                    d = r.dialogs[0]
                    self.assertEqual([d.control(c).visible for c in (105, 106, 115)], [False, False, False])
                seen = self.probe_report()
                folder = seen["cwd"]
                self.assertRegex(folder, "^" + re.escape(temp) + r"\\" + TEMP_TARGET + "$")
                self.assertEqual(seen["cmdline"], f'"{folder}\\{PROGRAM}" go')
                self.assertEqual(seen["file"], ["data.txt", "run_probe.exe"])
                self.assertEqual(r.exit_code, code)
                # its folder and the private copy's are both gone
                self.assertEqual(os.listdir(self.temp), [])

    def test_temp_folder_that_cannot_be_made(self):
        # In place (-run=1), so that the hand-over's own private folder does
        # not fail first with the same message.
        exe = self.sfx("--temp", "--run", "app/run_probe.exe", "--auto")
        missing = sfxtest.winpath(self.path("no-such-temp")) + "\\"
        r = self.drive(exe, ["box:ok", "exit:1"], env=self.env(temp=missing), args="-run=1")
        (box,) = r.boxes
        self.assertEqual((box.text, box.icon), (NO_PRIVATE_FOLDER.format(missing), "error"))
        self.assertEqual(r.dialogs, [])
        self.assertIsNone(self.probe_report())


class TempFolderLifetime(RunCase):
    """The --temp folder lives as long as the program and every process it
    started; one that a killed run left is removed at a later start, one that
    a live run uses never is."""

    def damaged_at_the_end(self):
        """An interactive --temp file whose last entry (readme.txt, stored)
        fails its CRC: the run stops at the error box with the other files
        in its folder."""
        exe = self.sfx("--temp", "--run", STORED, "--level", "0", "--no-integrity", name="damaged.exe")
        with open(exe, "rb") as f:
            b = f.read()
        at = b.index(b"read me", b.index(b"PK\x03\x04"))
        with open(exe, "wb") as f:
            f.write(b[:at] + b"READ ME" + b[at + 7:])
        return exe

    def test_stays_until_the_programs_children_have_ended(self):
        # The program starts a child and ends at once; the child goes on
        # from the folder and reads its data there afterwards.
        exe = self.sfx("--temp", "--run", STORED, "--auto")
        env, up, go = self.gate(dict(self.env(3), SFX_PROBE_SPAWN="1"))
        run = sfxtest.start_drive(exe, ["exit:3"], env=env)
        try:
            held = self.wait_held(run, up)
        finally:
            open(go, "w").close()
        r = run.wait()
        self.assertTrue(r.ok, r.describe())
        self.assertTrue(held, "the child never came up")
        with open(self.report + ".child") as f:
            self.assertEqual(f.read(), "data=data\n")
        # the program's code, not its child's (9)
        self.assertEqual(r.exit_code, 3)
        self.assertEqual(os.listdir(self.temp), [])

    def other(self, i):
        """Runs another self-extractor in the same temporary folder, into a
        folder of its own."""
        exe = self.sfx("--folder", sfxtest.winpath(self.path(f"other{i}")), "--auto", name=f"other{i}.exe")
        self.drive(exe, ["exit:0"], env=self.env())

    def test_a_live_runs_folder_is_left_alone(self):
        cases = [
            # (where the run is held, file, steps before the gate, steps after it, the probe gated)
            ("at its dialog", lambda: self.sfx("--temp", "--run", STORED, name="dialog.exe"),
             ["dialog"], ["click:1", "exit:0"], False),
            ("at an error box", self.damaged_at_the_end,
             ["dialog", "click:1", "peekbox"], ["box:ok", "box:ok", "exit:0"], False),
            ("while its program runs", lambda: self.sfx("--temp", "--run", STORED, "--auto", name="auto.exe"),
             [], ["exit:0"], True),
        ]
        for i, (what, make, before, after, gated) in enumerate(cases):
            with self.subTest(what):
                if os.path.exists(self.report):
                    os.remove(self.report)
                env, up, go = self.gate(self.env())
                steps = before + ([] if gated else [f"touch:{up}", f"waitfile:{go}"]) + after
                run = sfxtest.start_drive(make(), steps, env=env if gated else self.env())
                try:
                    held = self.wait_held(run, up)
                    seen = self.temp_targets() if held else None
                    self.other(i)
                    after_other = self.temp_targets() if held else None
                finally:
                    open(go, "w").close()
                r = run.wait()
                self.assertTrue(r.ok, r.describe())
                self.assertTrue(held, r.describe())
                self.assertEqual(len(seen), 1, seen)
                self.assertEqual(after_other, seen)
                self.assertEqual(os.listdir(self.temp), [])

    def test_what_killed_runs_left_goes_at_the_next_start(self):
        cases = [
            # (where the run is killed, file, steps, what its folder holds then
            # besides the damaged file)
            ("at its dialog", lambda: self.sfx("--temp", "--run", STORED, name="dialog.exe"),
             ["dialog", "kill:7", "exit:7"], []),
            ("at an error box", self.damaged_at_the_end, ["dialog", "click:1", "peekbox", "kill:7", "exit:7"],
             ["app", "app/data.txt", "app/run_probe.exe"]),
        ]
        for i, (what, make, steps, holds) in enumerate(cases):
            with self.subTest(what):
                sfxtest.shutil.rmtree(self.temp)
                os.makedirs(self.temp)
                self.drive(make(), steps, env=self.env())
                (name,) = os.listdir(self.temp)
                left = sfxtest.read_tree(os.path.join(self.temp, name))
                self.assertEqual(sorted(set(left) - {"readme.txt"}), holds)
                self.other(i)
                self.assertEqual(os.listdir(self.temp), [])
                self.assertRegex(name, "^" + TEMP_TARGET + "$")


class NotStarted(RunCase):
    def test_after_a_run_that_did_not_unzip_every_file(self):
        cases = [
            # (what, prepare, options, steps, exit code): an existing file and
            # Cancel or No at its overwrite prompt, or a target that is a file
            ("cancelled", {"out/app/data.txt": "old"}, [], ["dialog", "click:1", "box:cancel"], 0),
            ("kept", {"out/app/data.txt": "old"}, [], ["dialog", "click:1", "box:no"], 0),
            ("kept, automatic", {"out/app/data.txt": "old"}, ["--auto"], ["box:no"], 4),
            ("failed", {"out": "a file"}, [], ["dialog", "click:1", "box:ok"], 0),
            ("failed, automatic", {"out": "a file"}, ["--auto"], ["box:ok"], 2),
        ]
        for i, (what, prepare, options, steps, code) in enumerate(cases):
            with self.subTest(what):
                for leftover in (self.out, self.report):
                    if os.path.isdir(leftover):
                        sfxtest.shutil.rmtree(leftover)
                    elif os.path.exists(leftover):
                        os.remove(leftover)
                sfxtest.write_tree(self.tmp, prepare)
                exe = self.sfx("--folder", sfxtest.winpath(self.out), "--run", "app/run_probe.exe", *options,
                               name=f"n{i}.exe")
                r = self.drive(exe, steps + ["box:ok", f"exit:{code}"], env=self.env(9))
                self.assertEqual((r.boxes[-1].text, r.boxes[-1].icon), (NOT_STARTED, "error"))
                self.assertIsNone(self.probe_report())
                self.assertEqual(os.listdir(self.temp), [])

    def test_a_dialog_that_ends_before_a_run_tells_a_caller(self):
        # Made with --run, the file's caller waits for the program: nothing
        # unzipped ends with 5, interactively too. Without --run an
        # interactive end stays 0.
        target = ["--folder", sfxtest.winpath(self.out)]
        cases = [
            ("Cancel", target + ["--run", STORED], ["dialog", "click:2"], 5),
            ("Escape, --temp", ["--temp", "--run", STORED], ["dialog", "key:escape"], 5),
            ("No at the start-up prompt", target + ["--run", STORED, "--prompt", "Go on?", "--ask"], ["box:no"], 5),
            ("Cancel, no --run", target, ["dialog", "click:2"], 0),
        ]
        for i, (what, options, steps, code) in enumerate(cases):
            with self.subTest(what):
                exe = self.sfx(*options, name=f"c{i}.exe")
                r = self.drive(exe, steps + [f"exit:{code}"], env=self.env(9))
                self.assertEqual(r.exit_code, code)
                self.assertIsNone(self.probe_report())
                self.assertFalse(os.path.exists(self.out))
                self.assertEqual(os.listdir(self.temp), [])

    def test_a_scripts_kept_files_or_wrong_password_start_nothing_and_show_nothing(self):
        sfxtest.write_tree(self.tmp, {"out/app/data.txt": "old", "right.txt": "pw\n", "wrong.txt": "not it\n"})
        kept = self.sfx("--run", "app/run_probe.exe", name="kept.exe")
        locked = sfxtest.refusing(lambda: self.sfx("--run", "app/run_probe.exe", "--password-file",
                                                   self.path("right.txt"), name="locked.exe"), "not it")
        w = sfxtest.winpath
        for exe, words, code in ((kept, "-KEEP", 4), (locked, f"-OVERWRITE -PASSWORDFILE={w(self.path('wrong.txt'))}", 7)):
            with self.subTest(words=words):
                r = self.drive(exe, [f"exit:{code}"], args=f"-AUTO {w(self.out)} {words}", env=self.env(9))
                self.assertEqual(r.boxes, [])
                self.assertIsNone(self.probe_report())
                with open(os.path.join(self.out, "app", "data.txt")) as f:
                    self.assertEqual(f.read(), "old")

    def test_a_program_that_cannot_be_started_is_named(self):
        target = sfxtest.winpath(self.out)
        full = f"{target}\\{PROGRAM}"
        not_a_program = self.path("tree2")
        sfxtest.write_tree(not_a_program, {"app/run_probe.exe": "MZ but no program", "app/data.txt": "data"})

        def missing():
            # A hand-made block whose program is not in the archive (no
            # maker writes it; without the self-check nothing refuses it).
            exe = self.sfx("--folder", target, "--run", "app/run_probe.exe", "--auto", "--no-integrity", name="m.exe")
            with open(exe, "rb") as f:
                b = f.read()
            at = block_at(b)
            with open(exe, "wb") as f:
                f.write(b[:at + 8] + b"app/run_probX.exe" + b[at + 25:])
            return exe

        cases = [
            # in the system's words, which name it, and no error number
            ("not a program", lambda: self.sfx("--folder", target, "--run", "app/run_probe.exe", "--auto",
                                               tree=not_a_program, name="p.exe"),
             r"[^0-9]*[a-z][^0-9]*" + re.escape(full) + r"[^0-9]*"),
            ("missing", missing, re.escape("Error 2 running command app/run_probX.exe")),
        ]
        for what, make, text in cases:
            with self.subTest(what):
                # rmtree removes a link as itself
                sfxtest.shutil.rmtree(self.out, ignore_errors=True)
                exe = make()
                r = self.drive(exe, ["box:ok", "exit:6"], env=self.env(9))
                (box,) = r.boxes
                self.assertRegex(box.text, "^" + text + "$")
                self.assertEqual((box.icon, box.owner), ("error", "none"))
                self.assertIsNone(self.probe_report())

    def test_a_link_in_the_target_stops_the_run_before_the_program(self):
        # The target holds a link where the program's folder goes: the files
        # would land through it and the program run from elsewhere.
        target = sfxtest.winpath(self.out)
        elsewhere = self.path("elsewhere")
        os.makedirs(elsewhere)
        os.makedirs(self.out)
        os.symlink(elsewhere, os.path.join(self.out, "app"))
        exe = self.sfx("--folder", target, "--run", STORED, "--auto", name="l.exe")
        r = self.drive(exe, ["box:ok", "box:ok", "exit:2"], env=self.env(9))
        self.assertEqual([b.text for b in r.boxes],
                         [f'Could not create "{target}\\app" - unzip operation cancelled.', NOT_STARTED])
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertIsNone(self.probe_report())

    def test_a_link_planted_while_the_run_waits_is_refused_at_the_start(self):
        # The program's folder is swapped for a link to a copy elsewhere
        # while an overwrite prompt holds the run (after the program was
        # written): the start still finds where the name leads.
        target = sfxtest.winpath(self.out)
        sfxtest.write_tree(self.out, {"readme.txt": "old"})
        exe = self.sfx("--folder", target, "--run", STORED, "--auto", name="w.exe")
        up, go = self.path("held.up"), self.path("held.go")
        run = sfxtest.start_drive(exe, ["peekbox", f"touch:{sfxtest.winpath(up)}", f"waitfile:{sfxtest.winpath(go)}",
                                        "box:yes", "box:ok", "exit:6"], env=self.env(9))
        deadline = time.monotonic() + 60
        while not os.path.exists(up) and run.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if os.path.exists(up):
            os.rename(os.path.join(self.out, "app"), self.path("elsewhere"))
            os.symlink(self.path("elsewhere"), os.path.join(self.out, "app"))
        with open(go, "w"):
            pass
        r = run.wait()
        self.assertTrue(r.ok, r.describe())
        self.assertEqual(r.boxes[-1].text, f"Error 5 running command {target}\\{PROGRAM}")
        self.assertIsNone(self.probe_report())

    def test_hand_made_names_that_lead_elsewhere(self):
        # The entry and the block renamed by hand (no maker writes these
        # names): the run refuses to write either, so the program is not
        # started.
        target = sfxtest.winpath(self.out)
        cases = [
            ("a device name", b"app/nul.run_p.exe", "Can't create output file: app/nul.run_p.exe"),
            ("a parent part", b"../app/run_pr.exe", "Can't create output file: ../app/run_pr.exe"),
            # "x." would be written as "x"
            ("a last dot", b"app/run_probe.ex.", f"Can't create output file: {target}\\app\\run_probe.ex."),
        ]
        for i, (what, name, refusal) in enumerate(cases):
            with self.subTest(what):
                sfxtest.shutil.rmtree(self.out, ignore_errors=True)
                exe = self.sfx("--folder", target, "--run", STORED, "--auto", "--no-integrity", name=f"h{i}.exe")
                with open(exe, "rb") as f:
                    b = f.read()
                local = b.index(b"PK\x03\x04")  # the first local header: the stub holds none
                b = b[:local] + b[local:].replace(STORED.encode(), name, 1)
                at = block_at(b)
                with open(exe, "wb") as f:
                    f.write(b[:at + 8] + name + b[at + 8 + len(name):])
                r = self.drive(exe, ["box:ok", "box:ok", "exit:2"], env=self.env(9))
                self.assertEqual([b.text for b in r.boxes], [refusal, name.decode() + " was not started."])
                self.assertIsNone(self.probe_report())

    def test_a_damaged_block_is_header_corrupt(self):
        exe = self.sfx("--folder", sfxtest.winpath(self.out), "--run", "app/run_probe.exe", "--auto", "--no-integrity")
        with open(exe, "rb") as f:
            b = bytearray(f.read())
        at = block_at(bytes(b))
        for what, offset, value in [("version 2", 6, 2), ("longer than the header", 4, 0x7f)]:
            with self.subTest(what):
                c = bytearray(b)
                c[at + offset] = value
                with open(exe, "wb") as f:
                    f.write(c)
                r = self.drive(exe, ["box:ok", "exit:5"], env=self.env(9))
                self.assertEqual([x.text for x in r.boxes], [HEADER_CORRUPT])
                self.assertFalse(os.path.exists(self.out))
                self.assertIsNone(self.probe_report())


if __name__ == "__main__":
    unittest.main()
