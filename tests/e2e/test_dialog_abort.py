"""The abort prompt during a run: clicks and keys on the dialog become
"Abort unzip operation?"; No lets the run finish, Yes ends it with "Unzip
Aborted", leaving a new file being written partly written, a file being
replaced as it was, and the earlier files whole.

The run is held by its own boxes, not by the size of its data: second.bin
is already in the folder with overwrite off, so the run stops at the
overwrite prompt. The driver freezes the stub's thread while the prompt is
up, posts the answer and then the input to the dialog, and thaws it: both
are queued in that order before the thread takes either, the prompt's loop
ends on the answer, and the input waits in the queue for the run's own check
at its next write (the first write after a box looks at the queue at once).
Each abort prompt holds the run in the same way for the next input."""

import os
import threading
import time
import unittest

import sfxtest
from dialog_support import drive_watched, keep_screenshot, make_app

CAPTION = "Tavrel Self-Extractor"
# 600 KiB: the meter shows at once (from 512 KiB), so the screenshot has it.
FILES = {"first.bin": os.urandom(4096), "second.bin": os.urandom(600 << 10)}


def behind(answer, user_input):
    """The box found last answered, and the input posted behind the answer,
    while the stub's thread is frozen."""
    return ["freeze", "answer:" + answer, user_input, "thaw"]


class AbortPrompt(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.app = make_app(self, FILES)
        self.out = self.path("out")
        sfxtest.write_tree(self.out, {"second.bin": b"old"})
        self.start = ["dialog", "set:106=" + sfxtest.winpath(self.out), "click:1"]

    def assert_prompt(self, box):
        self.assertEqual((box.caption, box.text, box.icon, box.buttons, box.default, box.owner),
                         (CAPTION, "Abort unzip operation?", "question", ["yes", "no"], "no", "dialog"))

    def assert_overwrite_prompt(self, box, press="yes"):
        self.assertEqual((box.text, box.buttons, box.press),
                         (f"File {sfxtest.winpath(self.out)}\\second.bin already exists.  Overwrite file?",
                          ["yes", "no", "cancel"], press))

    def test_no_lets_the_run_finish(self):
        run_shot, prompt_shot = self.path("run.bmp"), self.path("prompt.bmp")
        inputs = ["lclick", "lclick:2", "key:escape", "key:return@106"]  # dialog, Close, two keys
        # The run, held at the overwrite prompt; then each input behind the
        # answer to the box before it.
        steps = [*self.start, "peekbox", "shot:" + sfxtest.winpath(run_shot), *behind("yes", inputs[0]),
                 "peekbox", "shot:" + sfxtest.winpath(prompt_shot)]
        for i in inputs[1:-1]:
            steps += [*behind("no", i), "peekbox"]
        steps += behind("no", inputs[-1])
        run = drive_watched(self, self.app, steps + ["box:no", "box:ok", "command:2", "exit:0"])
        keep_screenshot(run_shot, "dialog_run_meter")
        keep_screenshot(prompt_shot, "dialog_abort_prompt")
        # Each box printed once: by the peekbox that waited for it (press=none),
        # the last by the step that pressed it.
        overwrite, *prompts, done = run.result.boxes
        self.assert_overwrite_prompt(overwrite, "none")
        self.assertEqual(len(prompts), len(inputs))
        for box in prompts:
            self.assert_prompt(box)
        self.assertEqual([b.press for b in prompts], ["none"] * (len(inputs) - 1) + ["no"])
        self.assertEqual(done.text, "2 file(s) unzipped successfully")
        self.assertIn("show 201", run.kinds("show"))
        self.assertEqual(sfxtest.read_tree(self.out), FILES)

    def test_yes_ends_the_run(self):
        run = drive_watched(self, self.app, [*self.start, "peekbox", *behind("yes", "lclick"), "box:yes", "exit:0"])
        overwrite, box = run.result.boxes
        self.assert_overwrite_prompt(overwrite, "none")
        self.assert_prompt(box)
        self.assertEqual(run.status_texts()[-1], "Unzip Aborted")
        # second.bin was being written beside the file it was to replace:
        # that one stays, and nothing of the new one
        self.assertEqual(sfxtest.read_tree(self.out), {"first.bin": FILES["first.bin"], "second.bin": b"old"})

    def test_yes_in_a_new_file_leaves_it_partly_written(self):
        files = {"first.bin": FILES["first.bin"], "held.txt": b"new", "third.bin": FILES["second.bin"]}
        app = make_app(self, files, name="new.exe")
        sfxtest.write_tree(self.out, {"held.txt": b"old"})
        os.remove(os.path.join(self.out, "second.bin"))
        # held.txt's one write brings the first prompt, No lets it finish;
        # the second click waits for third.bin's first write
        run = drive_watched(self, app, [*self.start, "peekbox", *behind("yes", "lclick"), "peekbox",
                                        *behind("no", "lclick"), "box:yes", "exit:0"])
        self.assertEqual([b.text for b in run.result.boxes[1:]], ["Abort unzip operation?"] * 2)
        self.assertEqual(run.status_texts()[-1], "Unzip Aborted")
        got = sfxtest.read_tree(self.out)
        self.assertEqual((got["first.bin"], got["held.txt"]), (files["first.bin"], b"new"))
        part = got.pop("third.bin")
        self.assertEqual(sorted(got), ["first.bin", "held.txt"])
        self.assertTrue(0 < len(part) < len(files["third.bin"]), len(part))
        self.assertEqual(part, files["third.bin"][:len(part)])

    def test_yes_stops_at_the_write_it_was_asked_at(self):
        # The second prompt comes at later.bin's first write: while it is up
        # the test looks at the file (the driver waits at a gate the test
        # opens), and after Yes the file holds that one write. What the
        # platform holds back is on disk before the box, and the run goes no
        # further than the write it was asked at, let alone a block of them.
        files = {"held.txt": b"new", "later.bin": os.urandom(1 << 20)}
        app = make_app(self, files, name="latency.exe")
        sfxtest.write_tree(self.out, {"held.txt": b"old"})
        os.remove(os.path.join(self.out, "second.bin"))
        asked, go_on = self.path("asked"), self.path("go_on")
        later = os.path.join(self.out, "later.bin")
        seen = {}

        def look():
            deadline = time.time() + 120
            while not os.path.exists(asked) and time.time() < deadline:
                time.sleep(0.05)
            seen["size"] = os.path.getsize(later) if os.path.exists(later) else None
            open(go_on, "w").close()

        watcher = threading.Thread(target=look)
        watcher.start()
        try:
            run = drive_watched(self, app, [*self.start, "peekbox", *behind("yes", "lclick"), "peekbox",
                                            *behind("no", "lclick"), "peekbox", "touch:" + sfxtest.winpath(asked),
                                            "waitfile:" + sfxtest.winpath(go_on), "box:yes", "exit:0"])
        finally:
            open(asked, "a").close()
            watcher.join()
        # (the box at the gate is printed by peekbox and again by box:yes)
        self.assertEqual([b.text for b in run.result.boxes[1:]], ["Abort unzip operation?"] * 3)
        self.assertEqual(seen["size"], 2048, "later.bin on disk while the prompt is up")
        self.assertEqual(sfxtest.read_tree(self.out), {"held.txt": b"new", "later.bin": files["later.bin"][:2048]})


if __name__ == "__main__":
    unittest.main()
