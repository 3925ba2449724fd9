"""The abort prompt during a run: clicks and keys on the dialog become
"Abort unzip operation?"; No lets the run finish, Yes ends it with "Unzip
Aborted", leaving the file being written partly written and the earlier
files whole."""

import os
import unittest

import sfxtest
from dialog_support import drive_watched, keep_screenshot, make_app

CAPTION = "Tavrel Self-Extractor"
# Large enough for the meter at once and a run of a few seconds under Wine.
FILES = {"first.bin": os.urandom(4096), "second.bin": os.urandom(12 << 20)}


class AbortPrompt(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.app = make_app(self, FILES)
        self.out = self.path("out")
        self.start = ["dialog", "set:106=" + sfxtest.winpath(self.out), "click:1", "sleep:800"]

    def assert_prompt(self, box):
        self.assertEqual((box.caption, box.text, box.icon, box.buttons, box.default, box.owner),
                         (CAPTION, "Abort unzip operation?", "question", ["yes", "no"], "no", "dialog"))

    def test_no_lets_the_run_finish(self):
        run_shot, prompt_shot = self.path("run.bmp"), self.path("prompt.bmp")
        inputs = ["lclick", "lclick:2", "key:escape", "key:return@106"]  # dialog, Close, two keys
        steps = [*self.start, "shot:" + sfxtest.winpath(run_shot), inputs[0], "sleep:500",
                 "shot:" + sfxtest.winpath(prompt_shot), "box:no"]
        for i in inputs[1:]:
            steps += [i, "box:no"]
        run = drive_watched(self, self.app, steps + ["box:ok", "command:2", "exit:0"])
        keep_screenshot(run_shot, "dialog_run_meter")
        keep_screenshot(prompt_shot, "dialog_abort_prompt")
        *prompts, done = run.result.boxes
        self.assertEqual(len(prompts), len(inputs))
        for box in prompts:
            self.assert_prompt(box)
        self.assertEqual(done.text, "2 file(s) unzipped successfully")
        self.assertIn("show 201", run.kinds("show"))
        self.assertEqual(sfxtest.read_tree(self.out), FILES)

    def test_yes_ends_the_run(self):
        run = drive_watched(self, self.app, [*self.start, "lclick", "box:yes", "exit:0"])
        (box,) = run.result.boxes
        self.assert_prompt(box)
        self.assertEqual(run.status_texts()[-1], "Unzip Aborted")
        got = sfxtest.read_tree(self.out)
        self.assertEqual(got["first.bin"], FILES["first.bin"])
        part = got["second.bin"]
        self.assertTrue(0 < len(part) < len(FILES["second.bin"]), len(part))
        self.assertEqual(part, FILES["second.bin"][:len(part)])


if __name__ == "__main__":
    unittest.main()
