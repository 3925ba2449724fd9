"""How the program file's name appears: in the instruction text only up to
24 characters, always whole in the caption and the Help text (cut only
where the Help box's buffer ends); and the Setup captions."""

import os
import shutil
import unittest
import uuid

import sfxtest
from dialog_support import drive_watched, make_app, wine_prefix_drive_c

FILES = {"a.txt": b"alpha\n"}
INSTRUCTION = "To unzip all files in {} to the specified folder press the Unzip button."
HELP = ('To unzip all files in {} press the "Unzip" button.  Files will be unzipped to the folder specified '
        'in the "Unzip To Folder" field.  This folder will be created if it does not exist.\n\nYou can also '
        'unzip this file with a standard zip utility like Tavrel.')
HELP_STEPS = ["dialog", "click:104", "box:ok", "command:2", "exit:0"]


class ProgramName(sfxtest.SfxTestCase):
    def test_short_and_long_names(self):
        for name, shown in (("n" * 20 + ".exe", "n" * 20 + ".exe"),
                            ("n" * 21 + ".exe", "this self-extractor file"),
                            ("Setup for the Tavrel tools.exe", "this self-extractor file")):
            with self.subTest(name=name):
                app = make_app(self, FILES, name=name)
                r = drive_watched(self, app, HELP_STEPS).result
                d = r.dialogs[0]
                self.assertEqual(d.text(101), INSTRUCTION.format(shown))
                self.assertEqual(d.caption, "Tavrel Self-Extractor - " + name)
                self.assertEqual(r.boxes[0].text, HELP.format(name))

    def test_help_cuts_a_name_too_long_for_its_box(self):
        # 254 characters, the longest name the file system takes, in the root
        # folder so that the whole path still fits.
        name = uuid.uuid4().hex + "L" * (250 - 32) + ".exe"
        made = make_app(self, FILES, name="long.exe")
        target = os.path.join(wine_prefix_drive_c(), name)
        shutil.copy(made, target)
        self.addCleanup(os.remove, target)
        # Run in place: a private copy's path would not fit.
        r = drive_watched(self, target, HELP_STEPS, args="-run=1").result
        self.assertEqual(r.dialogs[0].caption, "Tavrel Self-Extractor - " + name)
        text = r.boxes[0].text
        self.assertEqual(text, HELP.format(name[:246] + "..."))
        self.assertEqual(len(text), 499)

    def test_setup_captions(self):
        for options, caption in ((["--setup-title", "--title", "Install Widgets"], "Install Widgets"),
                                 (["--setup-title"], "Setup"),
                                 (["--title", "Install Widgets"], "Install Widgets"),
                                 (["--prompt-title", "Install Widgets"], "Tavrel Self-Extractor - app.exe")):
            with self.subTest(options=options):
                app = make_app(self, FILES, *options)
                d = drive_watched(self, app, ["dialog", "command:2", "exit:0"]).result.dialogs[0]
                self.assertEqual(d.caption, caption)
                self.assertEqual(d.text(101), INSTRUCTION.format("app.exe"))

    def test_utility_button_left_out(self):
        column = [1, 113, 2, 112, 104]  # Unzip, Run Tavrel, Close, About, Help
        seen = {}
        # Left out unless asked for; --no-utility-button is still taken.
        for options, shown in ((["--utility-button"], True), ([], False), (["--no-utility-button"], False)):
            with self.subTest(options=options):
                app = make_app(self, FILES, *options, name=f"u{len(seen)}.exe")
                shot = os.path.join(sfxtest.artifacts_dir(), f"utility-button-{int(shown)}.bmp")
                # a click posted to it anyway starts nothing: no box comes
                r = drive_watched(self, app, ["dialog", f"shot:{sfxtest.winpath(shot)}", "command:113", "sync",
                                              "snap", "command:2", "exit:0"] if not shown else
                                  ["dialog", f"shot:{sfxtest.winpath(shot)}", "command:2", "exit:0"]).result
                d = r.dialogs[0]
                self.assertEqual(d.control(113).visible, shown)
                self.assertEqual(r.boxes, [])
                seen[shown] = {i: d.control(i).rect for i in column}
        # Without the button the column closes up: Close, About and Help take
        # the places of Run Tavrel, Close and About; the rest stays.
        with_button, without = seen[True], seen[False]
        self.assertEqual([without[i] for i in (1, 2, 112, 104)], [with_button[i] for i in (1, 113, 2, 112)])


if __name__ == "__main__":
    unittest.main()
