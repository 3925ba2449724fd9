"""The main dialog run by hand: its opening state, Unzip with the success
box, the overwrite prompt's three answers over later runs of the same
dialog, the empty-folder refusal, Help, About and Browse."""

import os
import unittest

import sfxtest
from dialog_support import drive_watched, keep_screenshot, make_app

CAPTION = "Tavrel Self-Extractor"
FILES = {
    "one.txt": b"first file\r\n" * 300,
    "docs/two.txt": b"second file\r\n" * 500,
    "docs/three.bin": bytes(range(256)) * 40,
}
HELP = ('To unzip all files in {} press the "Unzip" button.  Files will be unzipped to the folder specified '
        'in the "Unzip To Folder" field.  This folder will be created if it does not exist.\n\nYou can also '
        'unzip this file with a standard zip utility like Tavrel.')


class OpeningState(sfxtest.SfxTestCase):
    def test_controls_caption_and_place(self):
        for options, checked in (((), 0), (("--overwrite",), 1)):
            with self.subTest(options=options):
                app = make_app(self, FILES, *options, folder="C:\\From Header\\x")
                shot = self.path("idle.bmp")
                r = drive_watched(self, app, ["dialog", "shot:" + sfxtest.winpath(shot), "command:2",
                                              "exit:0"]).result
                d = r.dialogs[0]
                self.assertEqual(d.caption, f"{CAPTION} - app.exe")
                self.assertEqual(d.text(101), "To unzip all files in app.exe to the specified folder "
                                              "press the Unzip button.")
                self.assertEqual(d.text(106), "C:\\From Header\\x")
                self.assertEqual(d.control(102).checked, checked)
                self.assertEqual((d.control(201).visible, d.control(109).visible), (False, True))
                self.assertEqual(d.text(109), "")
                self.assertEqual((d.defid, d.control(1).default, d.control(2).default), (1, True, False))
                x, y, w, h = d.rect
                self.assertEqual((x, y), ((r.screen[0] - w) // 2, (r.screen[1] - h) // 2))
                if not options:
                    keep_screenshot(shot, "dialog_idle")


class UnzipRuns(sfxtest.SfxTestCase):
    def test_success_then_overwrite_prompt_yes_no_cancel(self):
        app = make_app(self, FILES, method="deflate", folder="C:\\unused")
        out = self.path("out")
        sfxtest.write_tree(out, {"one.txt": b"old one", "docs/two.txt": b"old two"})
        steps = ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                 # first run: one.txt and two.txt exist
                 "box:yes", "box:no", "box:ok", "enabled:1=1", "snap",
                 # second run: everything exists, everything declined
                 "command:1", "box:no", "box:no", "box:no", "box:ok",
                 # third run: Cancel at the first prompt ends the dialog
                 "command:1", "box:cancel", "exit:0"]
        run = drive_watched(self, app, steps)
        boxes = run.result.boxes
        prompts = [b for b in boxes if b.buttons == ["yes", "no", "cancel"]]
        names = ["one.txt", "docs\\two.txt", "one.txt", "docs\\two.txt", "docs\\three.bin", "one.txt"]
        self.assertEqual([b.text for b in prompts],
                         [f"File {sfxtest.winpath(out)}\\{n} already exists.  Overwrite file?" for n in names])
        for b in prompts:
            self.assertEqual((b.caption, b.icon, b.default, b.owner), (CAPTION, "none", "yes", "dialog"))
        done = [b for b in boxes if b.buttons == ["ok"]]
        self.assertEqual([b.text for b in done], ["2 file(s) unzipped successfully",
                                                  "0 file(s) unzipped successfully"])
        for b in done:
            self.assertEqual((b.caption, b.icon, b.owner), (CAPTION, "none", "dialog"))
        # After a successful run Close is the default button and Unzip is usable again.
        after = run.result.dialogs[1]
        self.assertEqual((after.defid, after.control(2).default, after.control(1).default), (2, True, False))
        self.assertTrue(after.control(1).enabled)
        self.assertEqual(after.text(109), "2 file(s) unzipped successfully")
        # The status line's last word before the dialog closed.
        self.assertEqual(run.status_texts()[-2:], ["", "Unzip Aborted"])
        self.assertEqual(sfxtest.read_tree(out), {"one.txt": FILES["one.txt"], "docs": None,
                                                  "docs/two.txt": b"old two",
                                                  "docs/three.bin": FILES["docs/three.bin"]})

    def test_enter_after_success_closes(self):
        app = make_app(self, FILES)
        out = self.path("out")
        steps = ["dialog", "set:106=" + sfxtest.winpath(out), "click:1", "box:ok", "enabled:1=1",
                 "key:return@106", "exit:0"]
        # Another Unzip would stop at the overwrite prompt and the dialog would not go.
        drive_watched(self, app, steps)
        self.assertEqual(len(sfxtest.read_tree(out)), 4)

    def test_empty_folder_refused(self):
        app = make_app(self, FILES, folder="C:\\x")
        steps = ["dialog", "set:106=", "click:1", "box:ok", "enabled:1=1", "snap", "command:2", "exit:0"]
        r = drive_watched(self, app, steps).result
        (box,) = r.boxes
        self.assertEqual((box.text, box.icon, box.buttons, box.owner),
                         ("No folder specified.", "error", ["ok"], "dialog"))
        after = r.dialogs[1]
        self.assertTrue(after.control(1).enabled)
        self.assertEqual((after.defid, after.text(109)), (2, ""))


class OtherButtons(sfxtest.SfxTestCase):
    def test_help_and_about(self):
        app = make_app(self, FILES)
        r = drive_watched(self, app, ["dialog", "click:104", "box:ok", "click:112", "box:ok", "command:2",
                                      "exit:0"]).result
        help_box, about = r.boxes
        self.assertEqual(help_box.text, HELP.format("app.exe"))
        self.assertTrue(about.text.startswith("This self-extracting Zip file was created by\n"), about.text)
        self.assertIn("16670", about.text)
        self.assertNotIn("%s", about.text)
        for b in (help_box, about):
            self.assertEqual((b.caption, b.icon, b.buttons, b.owner), (CAPTION, "none", ["ok"], "dialog"))

    def test_browse(self):
        app = make_app(self, FILES, folder="C:\\before")
        r = drive_watched(self, app, ["dialog", "click:115", "box:cancel", "snap", "click:115", "box:ok",
                                      "snap", "command:2", "exit:0"]).result
        cancelled, chosen = r.dialogs[1], r.dialogs[2]
        self.assertEqual(r.boxes[0].owner, "dialog")
        self.assertEqual(cancelled.text(106), "C:\\before")
        # OK takes the browser's selection (its first folder) as a file-system path.
        picked = chosen.text(106)
        self.assertNotEqual(picked, "C:\\before")
        self.assertTrue(os.path.isdir(sfxtest.unixpath(picked)), picked)


if __name__ == "__main__":
    unittest.main()
