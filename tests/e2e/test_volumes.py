"""Spanned sets on a simulated removable drive A: (Wine's mount manager,
through tests/driver/drive_tool.cpp). The disk is changed by the driver's
disk: step while a disk prompt of the stub waits, so the prompt holds the
run and nothing depends on timing.

The whole set is started as a user would, A:\\setup.exe, through the
relaunch. The prompt cases run the private copy directly, as the relaunch
starts it: a copy of disk 1's program file in a folder of its own, with
"-run=1" and "-shortcut=" naming the started file on A:."""

import os
import shutil
import struct
import subprocess
import unittest
import zipfile

import sfxtest
from dialog_support import drive_watched

DRIVE = "a"
STARTED = "A:\\setup.exe"


def drive_tool():
    return sfxtest.require(os.path.join(os.path.dirname(sfxtest.driver_path()), "drive_tool.exe"), "drive_tool")


def insert(folder):
    r = sfxtest.wine_run(drive_tool(), "set", f"{DRIVE}:", folder)
    if r.returncode != 0:
        raise RuntimeError(f"drive_tool failed: {r.stderr}")


def tearDownModule():
    # the letter would otherwise point at a removed temporary folder
    sfxtest.wine_run(drive_tool(), "eject", f"{DRIVE}:")


def label_of_drive():
    out = sfxtest.wine_run(drive_tool(), "label", f"{DRIVE}:").stdout
    return (out.decode() if isinstance(out, bytes) else out).strip()


def small_span():
    """A disk with room for the stub and a few KB of the archive: what the
    stub's size leaves, not a number that a larger stub outgrows."""
    return os.path.getsize(sfxtest.stub_path()) + 4000


class SpannedSet:
    """mksfx --span output: disk folders with Wine's .windows-label inside
    (the text mksfx wrote beside each folder)."""

    def __init__(self, tc, files, size, *options, name="setup.exe", comment=b""):
        self.tc = tc
        zip_path = sfxtest.make_zip(tc.path("in.zip"), files, tool="python", method="store")
        if comment:
            with zipfile.ZipFile(zip_path, "a") as z:
                z.comment = comment
        os.makedirs(tc.path("set"), exist_ok=True)
        out = tc.path("set", name)
        r = subprocess.run([sfxtest.mksfx_path(), "--stub", sfxtest.stub_path(), "-o", out, "--zip", zip_path,
                            "--span", str(size), *options], capture_output=True, timeout=120)
        tc.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.base = out[:-4]
        self.disks = []
        k = 1
        while os.path.isdir(f"{self.base}.disk{k}"):
            folder = f"{self.base}.disk{k}"
            with open(folder + ".label") as f:
                self.relabel(folder, f.read())
            self.disks.append(folder)
            k += 1
        self.program = os.path.join(self.disks[0], name)

    @staticmethod
    def relabel(folder, label):
        with open(os.path.join(folder, ".windows-label"), "w") as f:
            f.write(label)

    def disk(self, n):
        return self.disks[n - 1]

    def private_copy(self):
        """Disk 1's program file copied to a private folder, as the relaunch does."""
        private = self.tc.path("private")
        os.makedirs(private, exist_ok=True)
        return shutil.copy(self.program, os.path.join(private, "setup.exe"))

    def run(self, steps, watched=False, started=False):
        """The run's result; with watched, the watcher's run (status line log
        too); with started, A:\\setup.exe started as the user starts it."""
        insert(self.disk(1))
        if started:
            return self.tc.drive(STARTED, steps)
        args = f'-run=1 -shortcut="{STARTED}"'
        if watched:
            return drive_watched(self.tc, self.private_copy(), steps, args=args)
        return self.tc.drive(self.private_copy(), steps, args=args)


def prompt_steps(out):
    return ["dialog", "set:106=" + sfxtest.winpath(out), "click:1"]


class Started(sfxtest.SfxTestCase):
    def test_three_disks_byte_identical(self):
        # stored, so that positions in the archive are known: b.bin's data
        # are cut over disks 2 and 3, c.bin's data begin disk 2
        files = {"a.txt": b"first\n", "c.bin": os.urandom(900), "b.bin": os.urandom(70000),
                 "sub/d.txt": b"last\n" * 100, "sub/empty/": None}
        # Where c.bin's data begin in the whole self-extractor: one disk first.
        whole = SpannedSet(self, files, 10 << 20, "--exe-volumes")
        self.assertEqual(len(whole.disks), 1)
        with zipfile.ZipFile(whole.program) as z:
            info = z.getinfo("c.bin")
        with open(whole.program, "rb") as f:
            f.seek(info.header_offset + 26)
            name_len, extra_len = struct.unpack("<HH", f.read(4))
        data_start = info.header_offset + 30 + name_len + extra_len
        shutil.rmtree(self.path("set"))

        s = SpannedSet(self, files, data_start, "--exe-volumes")
        self.assertEqual(len(s.disks), 3)
        with open(os.path.join(s.disk(2), "setup.EXE"), "rb") as f:
            disk2 = f.read()
        self.assertEqual(disk2[:900], files["c.bin"])   # data at the volume's start
        self.assertEqual(len(disk2), data_start)
        self.assertIn(files["b.bin"][:1000], disk2)        # b.bin starts on disk 2 ...
        self.assertNotIn(files["b.bin"][-1000:], disk2)    # ... and ends on disk 3

        out = self.path("out")
        steps = prompt_steps(out)
        for n in (2, 3):
            steps += ["peekbox", f"disk:{DRIVE}={s.disk(n)}", "box:ok"]
        r = s.run(steps + ["box:ok", "command:2", "exit:0"], started=True)
        self.assertEqual([b.text for b in r.boxes],
                         ["Please insert disk 2 in drive A:.", "Please insert disk 2 in drive A:.",
                          "Please insert disk 3 in drive A:.", "Please insert disk 3 in drive A:.",
                          "4 file(s) unzipped successfully"])
        self.assertEqual({(b.icon, tuple(b.buttons)) for b in r.boxes[:4]}, {("none", ("ok", "cancel"))})
        self.assertEqual(sfxtest.read_tree(out), {**{k.rstrip("/"): v for k, v in files.items()}, "sub": None})

    def test_foreign_label_at_start_once_ignored(self):
        # disk 1 under a label that is not of the set: one prompt at start
        # and one at the start of the run; Ignore takes the program file
        # there as disk 1
        # room for the stub and the file on the one disk
        s = SpannedSet(self, {"a.bin": os.urandom(5000)}, 128000, "--exe-volumes")
        self.assertEqual(len(s.disks), 1)
        SpannedSet.relabel(s.disk(1), "DATA")
        out = self.path("out")
        r = s.run(["box:ignore", "dialog", "set:106=" + sfxtest.winpath(out), "click:1", "box:ignore",
                   "box:ok", "command:2", "exit:0"])
        self.assertEqual([b.text.split("\n")[-1] for b in r.boxes],
                         ["Insert disk number 1.", "Insert disk number 1.", "1 file(s) unzipped successfully"])
        self.assertEqual([b.owner for b in r.boxes[:2]], ["none", "dialog"])
        self.assertEqual(r.boxes[0].icon, "question")

    def test_simulated_drive_shows_the_inserted_disk(self):
        # the control: the drive reports what the helper put in
        s = SpannedSet(self, {"a.bin": os.urandom(20000)}, small_span())
        insert(s.disk(1))
        self.assertEqual(label_of_drive(), "type=2 label=PKBACK# 001")
        insert(s.disk(2))
        self.assertEqual(label_of_drive(), "type=2 label=PKBACK# 002")


class Prompts(sfxtest.SfxTestCase):
    """.ZIP volumes: disk 1 holds setup.exe and setup.ZIP."""

    FILES = {"a.bin": os.urandom(30000), "b.txt": b"tail\n" * 50}

    def make(self):
        s = SpannedSet(self, self.FILES, small_span())
        self.assertEqual(len(s.disks), 2)
        return s

    def test_wrong_disk_empty_drive_retry(self):
        s = self.make()
        out = self.path("out")
        r = s.run(prompt_steps(out) + [
            "peekbox", f"disk:{DRIVE}={s.disk(1)}", "box:ok",       # still disk 1: asked again
            "peekbox", f"disk:{DRIVE}=", "box:ok",                  # empty drive: 1004
            "peekbox", f"disk:{DRIVE}={s.disk(2)}", "box:retry",    # the right disk: goes on
            "box:ok", "command:2", "exit:0"])
        texts = [b.text for b in r.boxes]
        # each prompt twice: seen, then answered
        self.assertEqual(texts[0:4], ["Please insert disk 2 in drive A:."] * 4)
        missing = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
                   "Insert disk number 2.")
        self.assertEqual(texts[4:6], [missing, missing])
        self.assertEqual((r.boxes[4].icon, r.boxes[4].buttons), ("question", ["abort", "retry", "ignore"]))
        self.assertEqual(texts[6:], ["2 file(s) unzipped successfully"])
        self.assertEqual(sfxtest.read_tree(out), self.FILES)

    def test_labels_that_count_and_ignore(self):
        s = self.make()
        disk2 = s.disk(2)
        # one disk's label per case: the label on disk 2, and what the stub asks next
        for label, answer, ok in (("pkback# 002", "ignore", True),   # not of the set: 1004; Ignore reads it
                                  ("PKBACK# 002 of 2", "ok", True),   # digits followed by more count
                                  ("PKBACK# 003", "cancel", False)):  # another disk of the set: 1001
            with self.subTest(label=label):
                SpannedSet.relabel(disk2, label)
                out = self.path("out-" + label.replace(" ", "_").replace("#", ""))
                steps = prompt_steps(out) + ["peekbox", f"disk:{DRIVE}={disk2}"]
                if label == "PKBACK# 002 of 2":
                    steps += ["box:ok"]
                elif ok:
                    steps += ["box:ok", f"box:{answer}"]
                else:
                    steps += ["box:ok", f"box:{answer}"]
                r = s.run(steps + (["box:ok", "command:2"] if ok else []) + ["exit:0"])
                texts = [b.text for b in r.boxes]
                if label.startswith("pkback"):
                    self.assertTrue(texts[2].startswith("The disk in the drive appears to be"), texts)
                if ok:
                    self.assertEqual(texts[-1], "2 file(s) unzipped successfully")
                    self.assertEqual(sfxtest.read_tree(out), self.FILES)
                else:
                    self.assertEqual(texts, ["Please insert disk 2 in drive A:."] * 3)

    def test_abort_and_cancel_end_the_run_without_a_message(self):
        s = self.make()
        for name, steps in (("cancel", ["box:cancel"]),
                            ("abort", ["peekbox", f"disk:{DRIVE}=", "box:ok", "box:abort"])):
            with self.subTest(name):
                out = self.path("out-" + name)
                run = s.run(prompt_steps(out) + steps + ["exit:0"], watched=True)
                r = run.result
                self.assertEqual(run.status_texts()[-1], "Unzip Aborted")
                # the prompt answered last is the last box: no message follows it
                self.assertEqual(r.boxes[-1].press, name)
                self.assertTrue(all(b.text.startswith(("Please insert", "The disk")) for b in r.boxes))
                self.assertFalse(os.path.exists(os.path.join(out, "b.txt")))

    def test_what_disk_1_held_is_written_before_the_prompt_for_disk_2(self):
        # a.bin (stored) straddles the disks; its share on disk 1 is whole
        # refills, so the run has written all of it when it asks for disk 2,
        # and less than one block that the platform holds back.
        data = os.urandom(150000)
        share = 40 * 2048
        whole = SpannedSet(self, {"a.bin": data}, 10 << 20, "--exe-volumes")
        with zipfile.ZipFile(whole.program) as z:
            at = z.getinfo("a.bin").header_offset
        with open(whole.program, "rb") as f:
            f.seek(at + 26)
            name_len, extra_len = struct.unpack("<HH", f.read(4))
        shutil.rmtree(self.path("set"))
        s = SpannedSet(self, {"a.bin": data}, at + 30 + name_len + extra_len + share)
        self.assertEqual(len(s.disks), 2)
        with open(os.path.join(s.disk(1), "setup.ZIP"), "rb") as f:
            self.assertTrue(f.read().endswith(data[:share]))

        out = self.path("out")
        target = os.path.join(out, "a.bin")

        def written():
            with open(target, "rb") as f:
                return f.read()
        insert(s.disk(1))
        seen, r = sfxtest.drive_held(s.private_copy(), prompt_steps(out) + ["peekbox"],
                                     [f"disk:{DRIVE}={s.disk(2)}", "box:ok", "box:ok", "command:2", "exit:0"],
                                     written, self.tmp, args=f'-run=1 -shortcut="{STARTED}"')
        self.assertTrue(r.ok, r.describe())
        self.assertEqual(r.boxes[0].text, "Please insert disk 2 in drive A:.")
        self.assertEqual(len(seen), share)
        self.assertEqual(seen, data[:share])
        self.assertEqual(written(), data)

    def test_read_error_names_the_started_file(self):
        s = self.make()
        # disk 2's volume ends after one full refill, and the disk 3 offered
        # then holds an empty volume: the re-read there comes short
        volume = os.path.join(s.disk(2), "setup.ZIP")
        with open(volume, "r+b") as f:
            f.truncate(2048)
        disk3 = s.base + ".disk3"
        os.makedirs(disk3)
        open(os.path.join(disk3, "setup.ZIP"), "wb").close()
        SpannedSet.relabel(disk3, "PKBACK# 003")
        r = s.run(prompt_steps(self.path("out")) + [
            "peekbox", f"disk:{DRIVE}={s.disk(2)}", "box:ok", "peekbox", f"disk:{DRIVE}={disk3}", "box:ok",
            "box:ok", "exit:0"])
        self.assertEqual(r.boxes[2].text, "Please insert disk 3 in drive A:.")
        self.assertEqual((r.boxes[-1].text, r.boxes[-1].icon),
                         ("Error reading A:\\setup.exe.  Possible cause: bad disk or file transfer error. <2>",
                          "error"))



SFXNATIVE = os.path.join(sfxtest.HOST_BUILD, "sfxnative")


class LaidOutSet(sfxtest.SfxTestCase):
    """A three-disk set whose volumes' contents are known, run natively."""

    # stored, so that positions are known; b.bin's data straddle disks 2 and 3
    FILES = {"a.bin": bytes(i % 251 for i in range(100000)), "b.bin": bytes(i % 241 for i in range(100000))}

    def make(self, cut=None, *options, comment=b""):
        """The set, disk 2's volume cut to end where cut(layout) says."""
        shutil.rmtree(self.path("set"), ignore_errors=True)
        # Where the records lie in the self-extractor, from one disk first
        # (the same image, with the ".EXE" name for the whole).
        whole = SpannedSet(self, self.FILES, 10 << 20, "--exe-volumes", *options, comment=comment)
        with open(whole.program, "rb") as f:
            image = f.read()
        with zipfile.ZipFile(whole.program) as z:
            a, b = z.getinfo("a.bin"), z.getinfo("b.bin")
        b_data = b.header_offset + 30 + len("b.bin") + struct.unpack_from("<H", image, b.header_offset + 28)[0]
        end = image.rindex(b"PK\x05\x06")
        centrals = [m for m in range(b_data + b.compress_size, end) if image[m:m + 4] == b"PK\x01\x02"]
        shutil.rmtree(self.path("set"))
        # .ZIP volumes: disk k holds the self-extractor from (k - 1) * span up
        # to k * span; disk 1 is cut inside a.bin's data, disk 2 inside b.bin's
        span = a.header_offset + 30 + len("a.bin") + 50000
        self.assertTrue(b_data < 2 * span < b_data + b.compress_size)
        s = SpannedSet(self, self.FILES, span, *options, comment=comment)
        self.assertEqual(len(s.disks), 3)
        if cut is None:
            return s
        volume = os.path.join(s.disk(2), "setup.ZIP")
        layout = {"span": span, "b_data": b_data, "b_end": b_data + b.compress_size, "records": centrals + [end],
                  "disk3": os.path.getsize(os.path.join(s.disk(3), "setup.ZIP"))}
        with open(volume, "r+b") as f:
            f.truncate(cut(layout) - span)
        return s

    @staticmethod
    def into_b(layout):
        # b.bin has 1000 bytes from disk 2: its rest is more than disk 3 holds
        if layout["b_end"] - layout["b_data"] - 1000 <= layout["disk3"]:
            raise AssertionError("disk 3 holds the rest of b.bin")
        return layout["b_data"] + 1000

    @staticmethod
    def short_of_the_records(layout):
        # b.bin, passed over, ends a few bytes into the central directory on
        # disk 3; the walk, reading four bytes at a time, meets no record there
        for k in (1, 2, 3):
            if all((r - layout["b_end"] - k) % 4 for r in layout["records"]):
                return 2 * layout["span"] - k
        raise AssertionError("every shift meets a record")

    def native(self, s, answers, disks=None):
        """The run's exit code and its message boxes; disks: the folders in
        the drive in turn, as disks 1, 2, ..."""
        disks = [a for n, folder in enumerate(disks or s.disks, 1) for a in ("--disk", folder, f"PKBACK# {n:03d}")]
        r = subprocess.run([sfxtest.require(SFXNATIVE, "sfxnative"), *disks, s.program, self.path("out"), answers],
                           capture_output=True, text=True, timeout=60, env={**os.environ, "SFX_NATIVE_VERBOSE": "1"})
        return r.returncode, [line.split("] ", 1)[1] for line in r.stderr.splitlines() if line.startswith("[")]



class PastTheLastDisk(LaidOutSet):
    """Disk 2 cut short: what it lacks is taken from the start of disk 3, and
    disk 3, which holds the end record, ends while an entry's data or the
    walk still want more. There is no disk after it: the run ends with a
    read error, not with a prompt for disk 4."""

    def test_native_ends_with_a_read_error(self):
        cases = [  # name, cut, files there before, answers, read error code, the archive's comment
            ("an entry's data", self.into_b, {}, "", 2, b""),
            ("a skipped entry's data", self.into_b, {"b.bin": "old"}, "no", 2, b""),
            ("the walk", self.short_of_the_records, {"b.bin": "old"}, "no", 8, b""),
            # the end record further from the end than one read of the search
            ("an entry's data, the archive with a comment", self.into_b, {}, "", 2, b"comment " * 400),
        ]
        for name, cut, before, answers, code, comment in cases:
            with self.subTest(name):
                s = self.make(cut, comment=comment)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                sfxtest.write_tree(self.path("out"), before)
                rc, boxes = self.native(s, answers)
                self.assertEqual(rc, 2, boxes)
                self.assertFalse([b for b in boxes if "disk 4" in b], boxes)
                self.assertRegex(boxes[-1], r"^Error reading .*setup\.exe\.  Possible cause: bad disk or file "
                                            r"transfer error\. <%d>$" % code)

    def test_under_wine_no_prompt_for_disk_4(self):
        s = self.make(self.into_b)
        steps = prompt_steps(self.path("out"))
        for n in (2, 3):
            steps += ["peekbox", f"disk:{DRIVE}={s.disk(n)}", "box:ok"]
        r = s.run(steps + ["box:ok", "exit:0"])
        self.assertEqual((r.boxes[-1].text, r.boxes[-1].icon),
                         ("Error reading A:\\setup.exe.  Possible cause: bad disk or file transfer error. <2>",
                          "error"))
        self.assertEqual([b.text for b in r.boxes[:-1]],
                         ["Please insert disk 2 in drive A:."] * 2 + ["Please insert disk 3 in drive A:."] * 2)


class ReplacingAcrossDisks(LaidOutSet):
    """a.bin, already in the folder, straddles disks 1 and 2 (overwrite on):
    it is replaced only when its data checked out."""

    def test_cancel_at_the_disk_prompt_keeps_the_file(self):
        s = self.make(None, "--overwrite")
        sfxtest.write_tree(self.path("out"), {"a.bin": b"old a"})
        rc, boxes = self.native(s, "cancel", disks=[s.disk(1)])
        self.assertEqual((rc, boxes), (2, ["Please insert disk 2 in drive /:."]))
        self.assertEqual(sfxtest.read_tree(self.path("out")), {"a.bin": b"old a"})

    def test_swapped_volumes_keep_the_file(self):
        # disk 2's label on disk 3's volume, and the other way round: a.bin,
        # from disk 1 and the last volume, which ends before it does, does
        # not replace the file there
        s = self.make(None, "--overwrite")
        sfxtest.write_tree(self.path("out"), {"a.bin": b"old a"})
        rc, boxes = self.native(s, "", disks=[s.disk(1), s.disk(3), s.disk(2)])
        self.assertEqual(rc, 2, boxes)
        self.assertRegex(boxes[-1], r"^Error reading .*setup\.exe\.  Possible cause: bad disk or file transfer "
                                    r"error\. <2>$")
        self.assertEqual(sfxtest.read_tree(self.path("out")), {"a.bin": b"old a"})

if __name__ == "__main__":
    unittest.main()