"""A library planted beside the self-extractor, named like a system one, is
never loaded: neither by the first process, which only hands over, nor by
the private copy, which runs from a folder that holds nothing but itself.
Wine is told to prefer a native file of each name, and a program that loads
them the ordinary way shows that a planted file would be taken."""
import os
import shutil
import unittest
from unittest import mock

import sfxtest

UNIT = os.path.join(sfxtest.WIN32_BUILD, "unit")
# Bound on first use by the stub, and not on the known-DLL list but commonly
# picked up from a program's own folder.
PLANTED = ["shlwapi", "version", "uxtheme", "dwmapi", "usp10", "comctl32", "cryptbase", "winmm"]


class Planting(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.marker = self.path("loaded.marker")
        for name in PLANTED:
            shutil.copy(os.path.join(UNIT, "planted", name + ".dll"), self.path(name + ".dll"))
        env = {"WINEDLLOVERRIDES": ";".join(f"{name}=n,b" for name in PLANTED),
               "SFX_PLANT_MARKER": sfxtest.winpath(self.marker)}
        patcher = mock.patch.dict(os.environ, env)
        patcher.start()
        self.addCleanup(patcher.stop)

    def loads(self):
        """(library, program) of every load of a planted file so far."""
        if not os.path.exists(self.marker):
            return []
        with open(self.marker, encoding="latin-1") as f:
            return [tuple(line.split(" ", 1)) for line in f.read().splitlines() if line]

    def test_the_ordinary_search_would_take_each_planted_library(self):
        shutil.copy(os.path.join(UNIT, "load_probe.exe"), self.path("load_probe.exe"))
        for name in PLANTED:
            with self.subTest(name=name):
                r = sfxtest.wine_run(self.path("load_probe.exe"), name + ".dll", cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(name + ".dll", [library.lower() for library, _ in self.loads()])

    def test_the_stub_loads_none_of_them(self):
        archive = sfxtest.make_zip(self.path("a.zip"), {"a.txt": "alpha"})
        exe = sfxtest.make_sfx(self.path("setup.exe"), archive, "--folder", sfxtest.winpath(self.path("out")),
                               "--utility-button")
        # A whole run: the dialog, the unzip and its box, the About box, the
        # utility's registry search and its box.
        self.drive(exe, ["dialog", "click:1", "box:ok", "click:112", "box:ok", "click:113", "box:ok",
                         "click:2", "exit:0"], cwd=self.tmp)
        self.assertEqual(sfxtest.read_tree(self.path("out")), {"a.txt": b"alpha"})
        self.assertEqual(self.loads(), [])

    def test_the_first_process_loads_none_of_them_when_it_must_tell_of_a_failure(self):
        # No private folder can be made: the first process shows its message.
        archive = sfxtest.make_zip(self.path("a.zip"), {"a.txt": "alpha"})
        exe = sfxtest.make_sfx(self.path("setup.exe"), archive)
        missing = sfxtest.winpath(self.path("no-such-temp"))
        r = self.drive(exe, ["box:ok", "exit:1"], cwd=self.tmp, env={"TMP": missing, "TEMP": missing})
        self.assertEqual(len(r.boxes), 1, r.describe())
        self.assertEqual(self.loads(), [])


if __name__ == "__main__":
    unittest.main()
