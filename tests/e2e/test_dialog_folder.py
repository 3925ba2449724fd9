"""The folder the dialog proposes: the header's, "." made the program's
folder, and without one TMP, TEMP or the Windows folder's TEMP, which is
created when missing and refused when it is a file."""

import os
import shutil
import unittest

import sfxtest
from dialog_support import drive_watched, make_app, private_prefix

FILES = {"a.txt": b"alpha\n"}
WAIT = ["dialog", "command:2", "exit:0"]


# The environment of these cases (a TMP that does not exist or is too long)
# is for the dialog's proposal; the first process would refuse it as the
# place of its private folder (test_relaunch.py), so the stub runs as its
# own private copy.
IN_PLACE = "-run=1"


class ProposedFolder(sfxtest.SfxTestCase):
    def proposed(self, header=None, set_env=None, unset_env=(), args=IN_PLACE, **kw):
        app = make_app(self, FILES, folder=header)
        return drive_watched(self, app, WAIT, set_env=set_env, unset_env=unset_env, args=args,
                             **kw).result.dialogs[0].text(106)

    def test_from_the_header(self):
        elsewhere = sfxtest.winpath(self.path("started", "from"))
        cases = [
            (".", None, sfxtest.winpath(self.tmp)),
            ("./", None, "./"),
            ("C:\\Some\\Where", None, "C:\\Some\\Where"),
            # A private copy: "." is where the started file is, not the
            # private folder that is deleted when the copy ends.
            (".", f'-run=1 -shortcut="{elsewhere}\\app.exe"', elsewhere),
            (".", '-run=1 -shortcut="C:\\app.exe"', "C:\\"),
        ]
        for header, args, shown in cases:
            with self.subTest(header=header, args=args):
                self.assertEqual(self.proposed(header, set_env={"TMP": "C:\\never"}, args=args or IN_PLACE), shown)

    def test_from_the_environment(self):
        just_fits = "C:\\" + "t" * 257  # 260 characters
        cases = [
            ({"TMP": "C:\\tmp case", "TEMP": "C:\\temp case"}, (), "C:\\tmp case"),
            ({"TMP": "C:\\tmp case\\", "TEMP": "C:\\temp case"}, (), "C:\\tmp case"),
            ({"TMP": "C:\\", "TEMP": "C:\\temp case"}, (), "C:\\"),
            ({"TMP": "", "TEMP": "C:\\temp case"}, (), "C:\\temp case"),
            ({"TEMP": "C:\\temp case"}, ("TMP",), "C:\\temp case"),
            ({"TMP": just_fits, "TEMP": "C:\\temp case"}, (), just_fits),
            ({"TMP": just_fits + "x", "TEMP": "C:\\temp case"}, (), "C:\\temp case"),
            ({}, ("TMP", "TEMP"), "C:\\windows\\TEMP"),
        ]
        for set_env, unset_env, shown in cases:
            with self.subTest(set_env=set_env, unset=unset_env):
                self.assertEqual(self.proposed(set_env=set_env, unset_env=unset_env), shown)

    def test_windows_folder_temp_missing_or_a_file(self):
        state, drive_c = private_prefix(self)
        temp = os.path.join(drive_c, "windows", "temp")
        shutil.rmtree(temp)
        no_env = dict(unset_env=("TMP", "TEMP"), wine_state=state)

        self.assertEqual(self.proposed(**no_env), "C:\\windows\\TEMP")
        self.assertTrue(os.path.isdir(os.path.join(drive_c, "windows", "TEMP")))

        shutil.rmtree(os.path.join(drive_c, "windows", "TEMP"))
        with open(temp, "wb") as f:
            f.write(b"not a folder")
        self.assertEqual(self.proposed(**no_env), "")
        self.assertTrue(os.path.isfile(temp))

        # Automatic mode with nothing to propose: the refusal at once, then
        # a dialog that waits for the user; closed, it ends the automatic run
        # with the code for nothing unzipped.
        app = make_app(self, FILES, "--auto", name="auto.exe")
        run = drive_watched(self, app, ["box:ok", "dialog", "nobox:1000", "command:2", "exit:5"], args=IN_PLACE,
                            **no_env)
        (box,) = run.result.boxes
        self.assertEqual((box.text, box.icon, box.owner), ("No folder specified.", "error", "dialog"))
        d = run.result.dialogs[0]
        self.assertEqual(d.text(106), "")
        self.assertTrue(d.control(1).enabled)


if __name__ == "__main__":
    unittest.main()
