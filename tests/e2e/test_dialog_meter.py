"""The progress meter: its painting read back from a screenshot of the
meter probe (filled part, the text in both colours, its place), and when
the dialog shows it during a run, from the watcher's log: at once for a
large archive, otherwise only when half a second in less than a third is
written, with the decision held while a box of the dialog is open."""

import os
import time
import unittest

import sfxtest
from dialog_support import drive_watched, keep_screenshot, make_app, meter_probe_path, read_ppm, to_ppm


def colour(hex6):
    return tuple(int(hex6[i:i + 2], 16) for i in (0, 2, 4))


class MeterPainting(sfxtest.SfxTestCase):
    def test_fill_text_colours_and_place(self):
        proc = sfxtest._spawn([sfxtest.WINE_RUN, meter_probe_path(), "show", "sub\\dir/Readme file.txt",
                               sfxtest.winpath(self.tmp)])
        try:
            info = self.path("meters.txt")
            deadline = time.time() + 60
            while not os.path.exists(info) and time.time() < deadline and proc.poll() is None:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(info), "the probe did not show its meters")
            time.sleep(0.3)
            shot = sfxtest.screenshot(self.path("meters.png"))
        finally:
            open(self.path("done"), "w").close()
            sfxtest._finish(proc, 60)
        keep_screenshot(shot, "meter_probe")
        with open(info) as f:
            lines = f.read().split("\n")
        head = sfxtest.parse_fields(lines[0][len("COLORS "):])
        hi, hi_text = colour(head["highlight"]), colour(head["highlighttext"])
        x_height, text_width = int(head["xheight"]), int(head["textwidth"])
        self.assertNotEqual(hi, hi_text)
        _, _, screen = read_ppm(to_ppm(shot, self))

        masks = []
        for line in lines[1:]:
            if not line.startswith("METER "):
                continue
            m = {k: int(v) for k, v in sfxtest.parse_fields(line[len("METER "):]).items()}
            x0, y0, w, h, pos, rng = m["x"], m["y"], m["w"], m["h"], m["pos"], m["range"]
            with self.subTest(pos=pos, range=rng):
                filled = min(pos * w // rng if rng else 0, w)
                px = [row[x0:x0 + w] for row in screen[y0:y0 + h]]
                top = (h - x_height) // 4
                # Above the text the two parts are plain, split exactly at pos * W / R.
                self.assertEqual(px[0], [hi] * filled + [hi_text] * (w - filled))
                # Text: what differs from its part's background; drawn in the other colour.
                ink = {(x, y) for y in range(h) for x in range(w) if px[y][x] != (hi if x < filled else hi_text)}
                self.assertTrue(ink)
                if filled:
                    self.assertIn(hi_text, [px[y][x] for x, y in ink if x < filled])
                if filled < w:
                    self.assertIn(hi, [px[y][x] for x, y in ink if x >= filled])
                xs, ys = [x for x, _ in ink], [y for _, y in ink]
                # Centred on W / 2 as the font measures the text (Wine's glyphs
                # may run a little wider than that, so the left edge is compared).
                self.assertLessEqual(abs(min(xs) - (w // 2 - text_width / 2)), 2, "centred across the bar")
                self.assertGreaterEqual(min(ys), top)
                self.assertLess(max(ys), top + x_height)
                masks.append(ink)
        # The same text in the same place whatever the split, so the halves join seamlessly.
        self.assertEqual(len(masks), 5)
        for ink in masks[1:]:
            self.assertEqual(ink, masks[0])


BIG = {"first.txt": b"first\n" * 1000, "big.bin": os.urandom(600 * 1024)}

# Runs that decide late are held so that the decision does not depend on the
# machine's speed. The first file is already in the folder, so the run stops
# at the overwrite prompt before it writes anything; the dialog's ticks while
# the box is open are ignored. Then the stub's thread is frozen for two
# periods, so a tick falls due that nothing takes; the answer is posted and
# the thread thawed. The prompt's loop ends on the answer (posted messages
# come before timer ticks), and the first tick the dialog takes is the one
# waiting in the queue at the run's first check, after its first 2 KiB write:
# the decision sees exactly 2048 bytes written.
HOLD = ["peekbox", "sleep:1200", "freeze", "sleep:1000", "answer:yes", "thaw"]
# The first file 4 KiB (2048 bytes written at the decision), the total at
# most three times that: a third is written, so no meter.
SMALL = {"first.txt": b"first\n" * 682 + b"firs", "second.bin": os.urandom(1000)}
# The same 2048 bytes of a megabyte are far from a third: the meter shows.
LATE = {"first.txt": b"first\n" * 1000, "zeros.bin": bytes(1 << 20)}


class WhenTheMeterShows(sfxtest.SfxTestCase):
    def run_app(self, name, files, steps_between=("box:ok",), existing=None, method="store"):
        app = make_app(self, files, name=name + ".exe", method=method)
        out = self.path(name)
        sfxtest.write_tree(out, existing or {})
        # Unzip is enabled again once the run and its box are over.
        run = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                        *steps_between, "enabled:1=1", "snap", "command:2", "exit:0"])
        return run, out

    def test_large_archive_at_once_small_one_never(self):
        run, out = self.run_app("big", BIG)
        events = run.kinds("text 109", "show", "hide", "timer")
        # The run clears the status line, then puts the meter in its place.
        start = events.index("hide 109")
        self.assertEqual(events[start - 1:start + 2], ["text 109 ", "hide 109", "show 201"])
        self.assertNotIn("timer 69", events)
        self.assertFalse([e for e in events if e.startswith("text 109 Unzipping")])
        self.assertEqual(run.kinds("pos")[-1], "pos 100")
        after = run.result.dialogs[-1]
        # Afterwards the bottom strip stays empty; the count was only in the box.
        self.assertEqual((after.control(201).visible, after.control(109).visible), (False, False))
        self.assertEqual(run.result.boxes[-1].text, "2 file(s) unzipped successfully")
        self.assertEqual(sfxtest.read_tree(out), BIG)

        self.assertEqual(len(SMALL["first.txt"]), 4096)
        run, out = self.run_app("small", SMALL, (*HOLD, "box:ok"), existing={"first.txt": b"old"})
        events = run.kinds("text 109", "show", "hide", "timer", "box")
        # The decision was taken, at a tick after the box, and it was no.
        self.assertIn("timer 69", events[events.index("box closed"):])
        self.assertNotIn("show 201", events)
        self.assertEqual([e for e in events if e.startswith("text 109 Unzipping")],
                         ["text 109 Unzipping first.txt", "text 109 Unzipping second.bin"])
        self.assertEqual(run.result.dialogs[-1].text(109), "2 file(s) unzipped successfully")
        self.assertEqual(sfxtest.read_tree(out), SMALL)

    def test_late_decision_waits_for_the_box(self):
        # The overwrite prompt at the first file holds the run past the first
        # ticks, which are ignored while the box is open; at the first tick
        # after it little is written.
        run, out = self.run_app("late", LATE, (*HOLD, "box:ok"), existing={"first.txt": b"old"},
                                method="deflate")
        events = run.kinds("show", "hide", "timer", "box")
        opened, closed = events.index("box open"), events.index("box closed")
        self.assertIn("timer 69", events[opened:closed])
        self.assertNotIn("show 201", events[:closed])
        # A tick that arrives while the box is still going away is ignored as
        # well; the first one the dialog takes shows the meter.
        rest = events[closed + 1:]
        shown = rest.index("show 201")
        self.assertEqual(rest[shown - 2:shown + 1], ["timer 69", "hide 109", "show 201"])
        self.assertEqual(set(rest[:shown - 2]), set() if shown == 2 else {"timer 69"})
        self.assertEqual(events.count("show 201"), 1)
        self.assertEqual(sfxtest.read_tree(out), LATE)


# 300 files of 2000 bytes: each is written in one partial buffer only, and
# together they pass the size that shows the meter at once.
SMALL_FILES = {f"f{i:03}.bin": os.urandom(2000) for i in range(300)}


# Paints of the meter during a run are at least this far apart (ms); the
# watcher's clock and the stub's may differ by a tick.
PAINT_GAP_MS = 50 - 1


class WhatTheMeterReads(sfxtest.SfxTestCase):
    """The positions sent to the meter during a run, from the watcher's log:
    at 64 KiB steps, at most one per 50 ms (how many depends on the
    machine's speed), before a box and at the end always the position the
    run has reached."""

    def positions(self, files, existing, steps_between):
        app = make_app(self, files, name="reads.exe")
        out = self.path("out")
        sfxtest.write_tree(out, existing)
        run = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                        *steps_between, "box:ok", "enabled:1=1", "command:2", "exit:0"])
        self.assertEqual(sfxtest.read_tree(out), files)
        # Shown from the start, not by a decision that depends on time.
        self.assertNotIn("timer 69", run.kinds("timer"))
        self.assertIn("show 201", run.kinds("show"))
        events = [e for e in run.events if e.kind in ("pos", "box")]
        # From the run's own reset to 0 on: the meter's creation sets 50.
        start = next(i for i, e in enumerate(events) if e.kind == "pos" and e.value == "0")
        return events[start:]

    def assertSteps(self, paints, steps):
        """paints (events) rise through values of steps, at least
        PAINT_GAP_MS apart."""
        values = [int(e.value) for e in paints]
        self.assertTrue(set(values) <= set(steps), values)
        self.assertEqual(values, sorted(set(values)))
        gaps = [b.ms - a.ms for a, b in zip(paints, paints[1:])]
        self.assertTrue(all(g >= PAINT_GAP_MS for g in gaps), gaps)

    def test_small_files_move_it_and_half_the_bytes_read_half(self):
        # The run is held at the overwrite prompt of the 151st file: 150 of
        # 300 equal files are out, and the meter is set just before the box.
        shot = self.path("half.bmp")
        events = self.positions(SMALL_FILES, {"f150.bin": b"old"},
                                ["peekbox", "shot:" + sfxtest.winpath(shot), "answer:yes"])
        keep_screenshot(shot, "meter_small_files_half")
        names = [f"{e.kind} {e.value}" for e in events]
        prompt = names.index("box open")
        # Every 33 files (66,000 bytes) passes another 64 KiB; the first step
        # is painted at once.
        self.assertEqual(names[:2], ["pos 0", "pos 11"])
        self.assertEqual(names[prompt - 1], "pos 50")
        self.assertSteps(events[1:prompt - 1], [11, 22, 33, 44])
        after = [e for e in events[prompt:] if e.kind == "pos"]
        self.assertEqual(after[-1].value, "100", "the dialog's at the end")
        # The run's end paints 100 when the last step, 99, was held back.
        run = after[:-1]
        self.assertSteps(run[:-1] if run and run[-1].value == "100" else run, [55, 66, 77, 88, 99])

    def test_one_large_file_moves_it_every_64_kib(self):
        files = {"large.bin": os.urandom(1 << 20)}
        events = self.positions(files, {}, [])
        names = [f"{e.kind} {e.value}" for e in events]
        # 1 MiB in sixteenths, each BytesDone / (TotalSize / 100); the run's
        # last paint, 100, may be the one held back, made at its end.
        self.assertEqual(names[:2], ["pos 0", "pos 6"])
        self.assertEqual(names[-4:], ["pos 100", "pos 100", "box open", "box closed"])
        self.assertSteps(events[1:-4], [6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100])


if __name__ == "__main__":
    unittest.main()
