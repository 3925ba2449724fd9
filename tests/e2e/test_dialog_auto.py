"""Automatic mode: from the stub's option bit or the command line the
dialog unzips at once and closes without a box; the options that switch it
off leave a dialog that waits; an automatic run asked for that cannot go on
ends with a code, never with a dialog that waits."""

import os
import shutil
import unittest
import uuid

import sfxtest
from dialog_support import drive_watched, make_app, wine_prefix_drive_c

FILES = {"a.txt": b"alpha\n" * 100, "sub/b.txt": b"beta\n" * 200, "sub/c.bin": bytes(range(256)) * 8}
DONE = "3 file(s) unzipped successfully"
TOO_LONG = "The folder after -AUTO is longer than 260 characters.\n\nNothing was unzipped."
UNKNOWN = "Unknown option: {}\n\nNothing was unzipped."


class AutomaticMode(sfxtest.SfxTestCase):
    def run_auto(self, options, args, header):
        app = make_app(self, FILES, *options, folder=header)
        run = drive_watched(self, app, ["exit:0"], args=args)
        self.assertEqual(run.result.boxes, [])
        # The count was in the status line just before the dialog closed itself.
        self.assertEqual(run.status_texts()[-1], DONE)
        return run

    def test_unzips_and_closes(self):
        program_files = "Program Files\\sfx-e2e-" + uuid.uuid4().hex[:8]
        unix_pf = os.path.join(wine_prefix_drive_c(), *program_files.split("\\"))
        self.addCleanup(shutil.rmtree, unix_pf, True)
        w = sfxtest.winpath
        # stub options, argument text, where the files must land
        cases = [
            (["--auto"], None, self.path("out1")),
            ([], f"-AUTO {w(self.path('out2'))}", self.path("out2")),
            ([], f'/auto "C:\\{program_files}\\Out"', os.path.join(unix_pf, "Out")),
            # the whole option word is upper-cased, the folder with it
            ([], f"-auto{w(self.tmp)}\\out4", self.path("OUT4")),
            ([], f"-AUTO -KEEP {w(self.path('out5'))}", self.path("out5")),
            # an empty folder argument keeps the header's folder
            (["--auto"], '-AUTO ""', self.path("out6")),
            ([], f'-AUTO "" {w(self.path("out7"))}', self.path("out7")),
        ]
        for options, args, target in cases:
            with self.subTest(options=options, args=args):
                self.run_auto(options, args, header=w(target) if options else "C:\\not here")
                self.assertEqual(sfxtest.read_tree(target), {**FILES, "sub": None})
        self.assertIn("OUT4", os.listdir(self.tmp))
        self.assertNotIn("out4", os.listdir(self.tmp))

    def test_options_that_leave_the_dialog_waiting(self):
        header = "C:\\From Header"
        out = self.path("out")
        w = sfxtest.winpath
        cases = [
            (["--auto"], "-NOAUTO"),
            ([], "-AU"),
            (["--auto"], f"-NOAUTO -AUTO {w(out)}"),
        ]
        for options, args in cases:
            with self.subTest(options=options, args=args):
                app = make_app(self, FILES, *options, folder=header)
                # Automatic mode posts its Unzip while the dialog opens: once sync
                # is through, that Unzip would have disabled the button (or closed
                # the dialog), so the snap tells for certain that no run started.
                run = drive_watched(self, app, ["dialog", "sync", "nobox:500", "snap", "command:2", "exit:0"],
                                    args=args)
                d = run.result.dialogs[-1]
                self.assertEqual((d.text(106), d.text(109)), (header, ""))
                self.assertTrue(d.control(1).enabled)
                self.assertFalse([t for t in run.status_texts() if t.startswith("Unzipping")])
                self.assertFalse(os.path.exists(out))

    def test_a_shorter_folder_leaves_nothing_of_the_headers(self):
        # The argument's folder replaces the header's whole: none of the longer
        # text that stood in the field before may trail behind it.
        name = "sfx-e2e-" + uuid.uuid4().hex[:8]
        drive_c = wine_prefix_drive_c()
        landed = lambda: [n for n in os.listdir(drive_c) if n.startswith(name)]
        self.addCleanup(lambda: [shutil.rmtree(os.path.join(drive_c, n), True) for n in landed()])
        self.run_auto([], f"-AUTO C:\\{name}", header="C:\\Program Files\\Hello")
        self.assertEqual(landed(), [name])
        self.assertEqual(sfxtest.read_tree(os.path.join(drive_c, name)), {**FILES, "sub": None})

    def test_asked_for_but_cannot_go_on_ends_with_a_code(self):
        out = self.path("out")
        w = sfxtest.winpath
        folder263 = w(self.tmp) + "\\" + "f" * (262 - len(w(self.tmp)))
        self.assertEqual(len(folder263), 263)
        refused = ["box:ok", "exit:5"]
        cases = [
            # stub options, argument text, steps, the boxes' texts
            # a word that is no option, wherever it stands, in an automatic run
            ([], f"-x -AUTO {w(out)}", refused, [UNKNOWN.format("-x")]),
            (["--auto"], f"-AUTO {w(out)} -OVERWRTE", refused, [UNKNOWN.format("-OVERWRTE")]),
            (["--auto"], f"my-dir", refused, [UNKNOWN.format("my-dir")]),
            ([], f"my-dir /auto {w(out)}", refused, [UNKNOWN.format("my-dir")]),
            ([], f"-AUTO {w(out)} C:\\second", refused, [UNKNOWN.format("C:\\second")]),
            # a folder that holds "-info" is a folder
            ([], f"-AUTO {w(out)}\\my-infodir -x", refused, [UNKNOWN.format("-x")]),
            (["--auto"], "-AUTO C:\\" + "x" * 258, refused, [TOO_LONG]),  # 261 bytes after the keyword
            ([], f"-AUTO {folder263}", refused, [TOO_LONG]),
            ([], f'-AUTO "{folder263}"', refused, [TOO_LONG]),
            # a short folder, but a long text around it: its own limits
            ([], f"-AUTO {w(out)} -PASSWORDFILE={folder263}", refused,
             [f"The password file {folder263} cannot be read.\n\nNothing was unzipped."]),
            ([], f'-AUTO -KEEP "{folder263}"', refused, [TOO_LONG]),
            # Cancel at the password dialog: no run, and the dialog ends by itself.
            (["--encrypted"], f"-AUTO {w(out)}", ["pwdialog", "click:2", "exit:5"], []),
            (["--encrypted", "--auto"], None, ["pwdialog", "click:2", "exit:5"], []),
        ]
        for options, args, steps, texts in cases:
            with self.subTest(options=options, args=args and args[:40]):
                encrypted = "--encrypted" in options
                app = make_app(self, FILES, *options, folder=w(out), tool="zip" if encrypted else "python",
                               password="pw" if encrypted else None)
                run = drive_watched(self, app, steps, args=args)
                r = run.result
                self.assertEqual([(b.text, b.icon) for b in r.boxes], [(t, "error") for t in texts])
                self.assertEqual([d.kind for d in r.dialogs], ["password"] if encrypted else [])
                self.assertFalse(os.path.exists(out))
                self.assertFalse([t for t in run.status_texts() if t.startswith("Unzipping")])


if __name__ == "__main__":
    unittest.main()
