"""The extraction engine on the real Win32 API under Wine: archives from four
real writers, the walk over unusual and damaged records, output paths and
the overwrite policy. The self-extractors are made with engine_stub.exe, the
stub's engine without its dialog, so each case is one run into one folder;
the whole stub is exercised by the dialog tests."""
import datetime
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
import zipfile

import sfxtest
import zipbuild

ENGINE_STUB = os.path.join(sfxtest.WIN32_BUILD, "unit", "engine_stub.exe")

TREE = {
    "readme.txt": "A readme.\r\n" * 40,
    "empty.txt": b"",
    "docs/": None,
    "docs/guide.txt": "".join(f"line {i} of the guide\n" for i in range(3000)),
    "docs/deeper/random.bin": os.urandom(70000),
    "data/zeros.bin": bytes(100000),
    "emptydir/": None,
}


def read_stub():
    with open(ENGINE_STUB, "rb") as f:
        return f.read()


class EngineCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.out = self.path("out")

    def run_engine(self, exe, steps=(), exit_code=0, folder=None, extra=""):
        folder = folder if folder is not None else sfxtest.winpath(self.out)
        # unquoted: a quoted folder ending in "\\" would escape its closing quote
        return self.drive(exe, [*steps, f"exit:{exit_code}"], args=f"{folder} {extra}")

    def raw(self, archive, name="raw.exe", **kw):
        exe = self.path(name)
        with open(exe, "wb") as f:
            f.write(zipbuild.raw_sfx(read_stub(), archive, **kw))
        return exe

    def made(self, zip_path, *options, name="made.exe"):
        return sfxtest.make_sfx(self.path(name), zip_path, "--stub", ENGINE_STUB, "--overwrite", *options)

    def expect_error(self, exe, text, exit_code=2, **kw):
        r = self.run_engine(exe, ["box:ok"], exit_code=exit_code, **kw)
        self.assertEqual(len(r.boxes), 1, r.describe())
        self.assertEqual(r.boxes[0].text, text)
        self.assertEqual(r.boxes[0].icon, "error")
        return r


class RealWriters(EngineCase):
    CASES = [("zip", "store"), ("zip", "deflate"), ("7zz", "deflate"), ("7zz", "store"),
             ("bsdtar", "deflate"), ("python", "deflate"), ("python", "store")]

    def test_tree_comes_out_byte_identical_with_its_times(self):
        for tool, method in self.CASES:
            with self.subTest(tool=tool, method=method):
                shutil.rmtree(self.out, ignore_errors=True)
                archive = sfxtest.make_zip(self.path(f"{tool}-{method}.zip"), TREE, tool=tool, method=method)
                self.run_engine(self.made(archive))
                self.assertEqual(sfxtest.read_tree(self.out), self.source_tree())
                self.check_times(archive)

    def test_through_the_whole_stub(self):
        # the product itself, unattended: the dialog starts the run and closes after it
        for tool in ("bsdtar", "7zz"):
            with self.subTest(tool=tool):
                shutil.rmtree(self.out, ignore_errors=True)
                archive = sfxtest.make_zip(self.path(f"{tool}.zip"), TREE, tool=tool)
                exe = sfxtest.make_sfx(self.path(f"{tool}-setup.exe"), archive)
                self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(self.out)}")
                self.assertEqual(sfxtest.read_tree(self.out), self.source_tree())
                self.check_times(archive)

    def test_zip_levels(self):
        for level in ("-1", "-9"):
            with self.subTest(level=level):
                shutil.rmtree(self.out, ignore_errors=True)
                src = sfxtest.write_tree(self.path("src" + level), TREE)
                archive = self.path(f"zip{level}.zip")
                subprocess.run(["zip", "-q", "-r", level, archive, "."], cwd=src, check=True)
                self.run_engine(self.made(archive))
                self.assertEqual(sfxtest.read_tree(self.out), sfxtest.read_tree(src))

    def test_streamed_archive_with_descriptors(self):
        # python writing to a pipe leaves zero sizes in the local headers; mksfx rewrites them
        script = ("import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
                  "z.writestr('a.txt', b'streamed ' * 5000)\nz.writestr('b/c.txt', b'more')\nz.close()\n")
        archive = self.path("streamed.zip")
        with open(archive, "wb") as f:
            subprocess.run(["python3", "-c", script], stdout=f, check=True)
        self.run_engine(self.made(archive))
        self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"streamed " * 5000, "b": None, "b/c.txt": b"more"})

    def source_tree(self):
        src = self.path("src")
        if not os.path.exists(src):
            sfxtest.write_tree(src, TREE)
        return sfxtest.read_tree(src)

    def check_times(self, archive):
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                if info.is_dir():
                    continue
                y, mo, d, h, mi, s = info.date_time
                expected = datetime.datetime(y, mo, d, h, mi, s // 2 * 2).timestamp()
                actual = os.stat(os.path.join(self.out, *info.filename.split("/"))).st_mtime
                self.assertAlmostEqual(actual, expected, delta=1, msg=info.filename)


class Walk(EngineCase):
    def test_central_directory_passed_over_and_count_not_compared(self):
        entries = [zipbuild.Entry("a.txt", b"alpha"), zipbuild.Entry("b.txt", b"beta", method=0)]
        archive = bytearray(zipbuild.build(entries))
        archive[-22 + 10:-22 + 12] = (99).to_bytes(2, "little")  # entries in the end record: wrong
        self.run_engine(self.raw(bytes(archive)))
        self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"alpha", "b.txt": b"beta"})

    def test_zip64_end_record_extracts_all_then_is_invalid(self):
        archive = zipbuild.build([zipbuild.Entry("a.txt", b"alpha")], zip64=True)
        self.expect_error(self.raw(archive), "Invalid ZIP header.  Possible cause: file transfer error.")
        self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"alpha"})

    def test_unknown_signature_is_invalid(self):
        archive = zipbuild.build([zipbuild.Entry("a.txt", b"alpha")])
        at = archive.index(zipbuild.CENTRAL)
        archive = archive[:at] + b"PK\x09\x09" + archive[at + 4:]
        self.expect_error(self.raw(archive), "Invalid ZIP header.  Possible cause: file transfer error.")

    def test_name_of_260_bytes_accepted_261_refused(self):
        # Read whole by the walk: in a central header, where it is dropped, 260
        # bytes pass; a local header's name would then be too long a path.
        too_long = ("Zip file contains filenames longer than are allowed by\nWindows. "
                    "Tavrel Self-Extractor cannot process this\nZip file.")
        for length, where in [(260, "central"), (261, "central"), (261, "local")]:
            with self.subTest(length=length, where=where):
                shutil.rmtree(self.out, ignore_errors=True)
                e = zipbuild.Entry("a.txt", b"alpha")
                archive = bytearray()
                long_name = ("d/" * 50 + "n" * 300)[:length].encode()
                if where == "local":
                    e.name = long_name
                archive += e.local_header() + e.payload
                cd = len(archive)
                e.name = long_name if where == "central" else e.name
                archive += e.central_header(0)
                archive += zipbuild.end_record(1, len(archive) - cd, cd)
                exe = self.raw(bytes(archive), name=f"{where}{length}.exe")
                if length == 260:
                    self.run_engine(exe)
                    self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"alpha"})
                else:
                    self.expect_error(exe, too_long)

    def test_folder_entries(self):
        with_data = zipbuild.Entry("skipped/", b"", method=0)
        with_data.payload = b"zz"
        with_data.compressed_size = 2  # 2 bytes passed over, no file written
        entries = [zipbuild.Entry("docs/", b"", method=0), with_data, zipbuild.Entry("after.txt", b"after")]
        self.run_engine(self.raw(zipbuild.build(entries)))
        self.assertEqual(sfxtest.read_tree(self.out), {"docs": None, "skipped": None, "after.txt": b"after"})

    def test_data_descriptor_with_real_sizes_is_passed_over(self):
        e = zipbuild.Entry("a.txt", b"described " * 300, flags=8)
        e.descriptor = zipbuild.descriptor(e)
        self.run_engine(self.raw(zipbuild.build([e, zipbuild.Entry("b.txt", b"next")])))
        self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"described " * 300, "b.txt": b"next"})

    def test_other_method_empty_is_written_with_data_refused(self):
        self.run_engine(self.raw(zipbuild.build([zipbuild.Entry("empty.bz2", b"", method=12)])))
        self.assertEqual(sfxtest.read_tree(self.out), {"empty.bz2": b""})
        bz = zipbuild.Entry("data.bz2", b"", method=12)
        bz.payload = b"BZh91AY&SY"
        bz.compressed_size = len(bz.payload)
        self.expect_error(self.raw(zipbuild.build([bz]), name="bz.exe"), "Unsupported compression method")
        self.assertEqual(os.path.getsize(os.path.join(self.out, "data.bz2")), 0)

    def test_truncation_at_each_record_names_the_read(self):
        entries = [zipbuild.Entry("first.txt", b"one " * 1000), zipbuild.Entry("second.txt", b"two", method=0)]
        archive = zipbuild.build(entries)
        second = archive.index(b"PK\x03\x04", 4)
        central = archive.index(zipbuild.CENTRAL)
        end = archive.index(zipbuild.END)
        cases = [  # cut after this many bytes, code
            (second + 2, 9),             # inside the second signature
            (second + 4 + 10, 4),        # inside its local header
            (second + 30 + 3, 1),        # inside its name
            (30 + len("first.txt") + 5, 2),  # inside the first entry's data
            (central + 4 + 20, 6),       # inside a central header
            (end + 4 + 10, 7),           # inside the end record
        ]
        for cut, code in cases:
            with self.subTest(code=code):
                exe = self.raw(archive[:cut], name=f"cut{code}.exe", end_offset=0, flags=0x2)
                r = self.run_engine(exe, ["box:ok"], exit_code=2)
                self.assertRegex(r.boxes[0].text,
                                 r"^Error reading .*cut%d\.exe\.  Possible cause: bad disk or file transfer "
                                 r"error\. <%d>$" % (code, code))


class OutputPaths(EngineCase):
    def test_traversal_refused_before_anything_is_created(self):
        cases = [("..\\evil.txt", "Can't create output file: ..\\evil.txt"),
                 ("a/../../b", "Can't create output file: a/../../b"),
                 ("../x/", 'Could not create "../x/" - unzip operation cancelled.')]
        for name, text in cases:
            with self.subTest(name=name):
                shutil.rmtree(self.tmp + "/box", ignore_errors=True)
                target = self.path("box", "target")
                exe = self.raw(zipbuild.build([zipbuild.Entry(name, b"evil", method=0)]), name="evil.exe")
                self.expect_error(exe, text, folder=sfxtest.winpath(target))
                self.assertFalse(os.path.exists(self.path("box")), os.listdir(self.tmp))

    def test_one_leading_separator_dropped(self):
        entries = [zipbuild.Entry("/readme.txt", b"r"), zipbuild.Entry("\\sub\\x.txt", b"x")]
        self.run_engine(self.raw(zipbuild.build(entries)), folder=sfxtest.winpath(self.out) + "\\")
        self.assertEqual(sfxtest.read_tree(self.out), {"readme.txt": b"r", "sub": None, "sub/x.txt": b"x"})

    def test_output_path_over_259_characters(self):
        target = sfxtest.winpath(self.out)
        name = "n" * (260 - len(target) - 1)  # target + "\" + name = 260 characters
        self.expect_error(self.raw(zipbuild.build([zipbuild.Entry(name, b"x")])), f"Can't create output file: {name}")
        self.run_engine(self.raw(zipbuild.build([zipbuild.Entry(name[:-1], b"x")]), name="fits.exe"))

    def test_invalid_drive_names_the_letter(self):
        self.expect_error(self.raw(zipbuild.build([zipbuild.Entry("a.txt", b"a")])),
                          "Drive Q is not a valid drive, unzip operation cancelled.", folder="Q:\\out")

    def test_overwrite_prompt_yes_no_cancel(self):
        entries = [zipbuild.Entry("a.txt", b"new a"), zipbuild.Entry("b.txt", b"new b")]
        exe = self.raw(zipbuild.build(entries))  # overwrite mode off
        cases = [(["box:yes", "box:yes"], 0, {"a.txt": b"new a", "b.txt": b"new b"}),
                 (["box:no", "box:yes"], 0, {"a.txt": b"old", "b.txt": b"new b"}),
                 (["box:cancel"], 1, {"a.txt": b"old", "b.txt": b"old"})]
        for answers, result, tree in cases:
            with self.subTest(answers=answers):
                shutil.rmtree(self.out, ignore_errors=True)
                sfxtest.write_tree(self.out, {"a.txt": "old", "b.txt": "old"})
                r = self.run_engine(exe, answers, exit_code=result)
                self.assertEqual(r.boxes[0].text, f"File {sfxtest.winpath(self.out)}\\a.txt already exists.  "
                                                  "Overwrite file?")
                self.assertEqual((r.boxes[0].buttons, r.boxes[0].icon), (["yes", "no", "cancel"], "none"))
                self.assertEqual(len(r.boxes), len(answers), "Cancel ends the run without a message")
                self.assertEqual(sfxtest.read_tree(self.out), tree)

    def test_folders_the_entry_before_made_and_names_that_begin_alike(self):
        # A path's leading folders that the entry before found or made are
        # not looked up again: each name here shares some with the one before
        # it, or begins like one of them without being it (d after dd, dd
        # after d), or leaves them for a folder made anew.
        names = ["dd/x.txt", "d/y.txt", "d/e/z.txt", "dd/e/w.txt", "d2/a.txt", "d/e/f/g.txt", "d/h.txt",
                 "de/i.txt", "d/e/j.txt", "top.txt", "dd/e/k.txt"]
        self.run_engine(self.raw(zipbuild.build([zipbuild.Entry(n, n.encode()) for n in names])))
        folders = {"dd", "d", "d/e", "dd/e", "d2", "d/e/f", "de"}
        self.assertEqual(sfxtest.read_tree(self.out), {**{n: n.encode() for n in names}, **dict.fromkeys(folders)})

    def test_folder_in_the_way_of_a_file(self):
        os.makedirs(os.path.join(self.out, "a.txt"))
        exe = self.raw(zipbuild.build([zipbuild.Entry("a.txt", b"a")]))
        r = self.run_engine(exe, ["box:yes", "box:ok"], exit_code=2)
        self.assertEqual(r.boxes[1].text, f"Can't create output file: {sfxtest.winpath(self.out)}\\a.txt")

    def test_read_only_file_in_overwrite_mode(self):
        sfxtest.write_tree(self.out, {"a.txt": "old"})
        path = os.path.join(self.out, "a.txt")
        os.chmod(path, stat.S_IRUSR)
        # Wine running as root writes through the Unix read-only bits; the
        # immutable flag makes the file as unwritable as a read-only file is.
        if subprocess.run(["chattr", "+i", path]).returncode != 0:
            self.skipTest("no immutable flag on this file system")
        self.addCleanup(subprocess.run, ["chattr", "-i", path])
        exe = self.raw(zipbuild.build([zipbuild.Entry("a.txt", b"a")]), flags=0x2)
        self.expect_error(exe, f"Can't create output file: {sfxtest.winpath(self.out)}\\a.txt")
        self.assertEqual(sfxtest.read_tree(self.out), {"a.txt": b"old"})

    def test_crc_mismatch_names_computed_then_expected(self):
        e = zipbuild.Entry("bad.txt", b"some data")
        actual = e.crc
        e.crc = 0x0000ABCD
        self.expect_error(self.raw(zipbuild.build([e])),
                          f"ZIP damaged: file {sfxtest.winpath(self.out)}\\bad.txt: Bad CRC {actual:08x} "
                          f"(should be 0000abcd).  Possible cause: file transfer error.")
        self.assertEqual(sfxtest.read_tree(self.out), {"bad.txt": b"some data"})


class AfterARun(EngineCase):
    def test_a_report_after_the_run_lands_where_start_ups_would(self):
        # The run's own recovery point is gone with its frame once it has
        # returned, whether it went through or ended by an error: engine_stub
        # then ends as start-up does (exit code 9).
        bad = zipbuild.Entry("a.txt", b"alpha")
        bad.crc ^= 1
        for archive, answers in [(zipbuild.build([zipbuild.Entry("a.txt", b"alpha")]), []),
                                 (zipbuild.build([bad]), ["box:ok"])]:
            with self.subTest(answers=answers):
                r = self.run_engine(self.raw(archive, flags=0x2), [*answers, "box:ok"], exit_code=9,
                                    extra="--report-after")
                self.assertEqual(len(r.boxes), len(answers) + 1)
                self.assertEqual(r.boxes[-1].text, "reported after the run")


class DiskFull(EngineCase):
    def setUp(self):
        super().setUp()
        # A mount point of its own: another suite on the machine may be
        # filling its small drive at the same time.
        self.MOUNT = tempfile.mkdtemp(prefix="sfx-small-drive-")
        self.addCleanup(os.rmdir, self.MOUNT)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", self.MOUNT]).returncode != 0:
            self.skipTest("cannot mount a small tmpfs here")
        self.addCleanup(subprocess.run, ["umount", self.MOUNT])
        self.link = os.path.join(sfxtest.wine_prefix(), "dosdevices", "s:")
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.MOUNT, self.link)
        self.addCleanup(os.remove, self.link)

    def test_disk_full_names_the_file_and_leaves_it_partly_written(self):
        big = os.urandom(600 * 1024)
        exe = self.raw(zipbuild.build([zipbuild.Entry("small.txt", b"fits"), zipbuild.Entry("big.bin", big)]))
        self.expect_error(exe, "Error writing to S:\\out\\big.bin.  Possible cause: disk full.", folder="S:\\out")
        self.assertEqual(open(os.path.join(self.MOUNT, "out", "small.txt"), "rb").read(), b"fits")
        partial = os.path.getsize(os.path.join(self.MOUNT, "out", "big.bin"))
        self.assertGreater(partial, 0)
        self.assertLess(partial, len(big))
        self.assertEqual(partial % 2048, 0)

    def test_disk_full_while_replacing_keeps_the_old_file(self):
        # the message names the file, not the one written beside it
        os.makedirs(os.path.join(self.MOUNT, "out"))
        with open(os.path.join(self.MOUNT, "out", "big.bin"), "wb") as f:
            f.write(b"old")
        big = os.urandom(600 * 1024)
        exe = self.raw(zipbuild.build([zipbuild.Entry("small.txt", b"fits"), zipbuild.Entry("big.bin", big)]),
                       flags=0x2)
        self.expect_error(exe, "Error writing to S:\\out\\big.bin.  Possible cause: disk full.", folder="S:\\out")
        self.assertEqual(sfxtest.read_tree(os.path.join(self.MOUNT, "out")), {"small.txt": b"fits", "big.bin": b"old"})


if __name__ == "__main__":
    unittest.main()
