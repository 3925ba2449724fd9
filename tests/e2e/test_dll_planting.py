"""A library planted beside the self-extractor, named like one it binds on
first use, is never loaded: the stub takes those from the system folder.
Wine is told to prefer a native file of that name, and a program that loads
it the ordinary way shows that the planted file would be taken."""
import os
import shutil
import unittest
from unittest import mock

import sfxtest

UNIT = os.path.join(sfxtest.WIN32_BUILD, "unit")


class Planting(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.marker = self.path("loaded.marker")
        shutil.copy(os.path.join(UNIT, "planted", "shlwapi.dll"), self.path("shlwapi.dll"))
        env = {"WINEDLLOVERRIDES": "shlwapi=n,b", "SFX_PLANT_MARKER": sfxtest.winpath(self.marker)}
        patcher = mock.patch.dict(os.environ, env)
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_the_ordinary_search_would_take_the_planted_library(self):
        shutil.copy(os.path.join(UNIT, "load_probe.exe"), self.path("load_probe.exe"))
        r = sfxtest.wine_run(self.path("load_probe.exe"), "shlwapi.dll", cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(self.marker))

    def test_the_stub_binds_the_system_library(self):
        archive = sfxtest.make_zip(self.path("a.zip"), {"a.txt": "alpha"})
        exe = sfxtest.make_sfx(self.path("setup.exe"), archive, "--folder", sfxtest.winpath(self.path("out")))
        # Unzip and its success box format texts through the path helpers' formatter.
        self.drive(exe, ["dialog", "click:1", "box:ok", "click:2", "exit:0"], cwd=self.tmp)
        self.assertEqual(sfxtest.read_tree(self.path("out")), {"a.txt": b"alpha"})
        self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main()
