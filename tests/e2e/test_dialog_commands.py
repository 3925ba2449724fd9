"""Commands that reach the dialog while it is busy. A posted command gets
through whatever the buttons show (a disabled button stops clicks, not
messages), and during a run it arrives from inside the run: from the
pump, or from the loop of a box the run shows. Unzip, Help, About, Browse
and Run Tavrel then do nothing; Close ends the dialog once the run has
returned and its outcome was shown.

Each run is held by a box of its own: the error box of a damaged entry, or
the overwrite prompt of a file already in the folder. The command is posted
while the box is up, `sync` makes sure the stub has taken it, and only
then is the box answered."""

import os
import unittest

import sfxtest
import zipbuild
from dialog_support import make_app

FIRST, SECOND = b"first line\r\n" * 400, b"second line\r\n" * 400
CLOSE, UNZIP = 2, 1
OTHER_COMMANDS = [104, 112, 115, 113]  # Help, About, Browse, Run Tavrel


class CommandsDuringARun(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.out = self.path("out")

    def damaged_auto(self, method):
        """An automatic file whose second entry has a wrong CRC. Overwrite
        on: a second run, were one started, would go through the first
        entry again to the same damaged one."""
        good = zipbuild.Entry("a.txt", FIRST, method=method)
        bad = zipbuild.Entry("b.txt", SECOND, method=method)
        bad.crc ^= 1
        archive = self.path(f"damaged-{method}.zip")
        with open(archive, "wb") as f:
            f.write(zipbuild.build([good, bad]))
        return sfxtest.make_sfx(self.path(f"damaged-{method}.exe"), archive, "--stub", sfxtest.stub_path(),
                                "--auto", "--overwrite", "--no-verify", "--folder", sfxtest.winpath(self.out))

    def test_posted_while_the_error_box_holds_an_automatic_run(self):
        apps = {method: self.damaged_auto(method) for method in (0, 8)}
        cases = [(UNZIP, 0), (UNZIP, 8), (CLOSE, 0)] + [(command, 0) for command in OTHER_COMMANDS]
        for command, method in cases:
            with self.subTest(command=command, method=method):
                # the snap fails if the dialog has gone (or hidden) meanwhile
                r = self.drive(apps[method], ["dialog", "peekbox", f"command:{command}", "sync", "snap", "box:ok",
                                              "exit:2"])
                self.assertNotEqual(r.exit_code, 0xC0000005)
                # the one box, seen by peekbox and answered by box:ok
                seen, answered = r.boxes
                self.assertEqual((seen.press, answered.press), ("none", "ok"))
                self.assertEqual(seen.text, answered.text)
                self.assertTrue(seen.text.startswith(f"ZIP damaged: file {sfxtest.winpath(self.out)}\\b.txt: "
                                                     "Bad CRC "), seen.text)
                with open(os.path.join(self.out, "a.txt"), "rb") as f:
                    self.assertEqual(f.read(), FIRST)

    def test_unzip_posted_during_an_interactive_run_and_its_success_box(self):
        # Deflate entries; a.txt is there already, so the run stops at its
        # prompt. A further Unzip after the run still unzips again.
        files = {"a.txt": FIRST, "b.txt": SECOND}
        app = make_app(self, files, method="deflate")
        sfxtest.write_tree(self.out, {"a.txt": b"old"})
        posted = [f"command:{UNZIP}", "sync"]
        r = self.drive(app, ["dialog", "set:106=" + sfxtest.winpath(self.out), "click:1",
                             "peekbox", *posted, "box:yes",
                             "peekbox", *posted, "box:ok",
                             "enabled:1=1", f"command:{UNZIP}", "box:no", "box:no", "box:ok",
                             f"command:{CLOSE}", "exit:0"])
        prompt = f"File {sfxtest.winpath(self.out)}\\{{}} already exists.  Overwrite file?"
        self.assertEqual([(b.text, b.press) for b in r.boxes],
                         [(prompt.format("a.txt"), "none"), (prompt.format("a.txt"), "yes"),
                          ("2 file(s) unzipped successfully", "none"), ("2 file(s) unzipped successfully", "ok"),
                          (prompt.format("a.txt"), "no"), (prompt.format("b.txt"), "no"),
                          ("0 file(s) unzipped successfully", "ok")])
        self.assertEqual(sfxtest.read_tree(self.out), files)

    def test_close_posted_during_an_interactive_run_ends_the_dialog_after_it(self):
        files = {"a.txt": FIRST, "b.txt": SECOND}
        app = make_app(self, files)
        sfxtest.write_tree(self.out, {"a.txt": b"old"})
        # No Close after the success box: the one posted during the run ends
        # the dialog, after the run and its box.
        r = self.drive(app, ["dialog", "set:106=" + sfxtest.winpath(self.out), "click:1",
                             "peekbox", f"command:{CLOSE}", "sync", "snap", "box:yes", "box:ok", "exit:0"])
        self.assertEqual([b.press for b in r.boxes], ["none", "yes", "ok"])
        done = r.boxes[-1]
        self.assertEqual((done.text, done.owner), ("2 file(s) unzipped successfully", "dialog"))
        self.assertEqual(sfxtest.read_tree(self.out), files)


if __name__ == "__main__":
    unittest.main()
