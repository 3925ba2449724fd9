"""Where mksfx writes and what it reads: an output that would replace an
input or something that is not a file, disk folders that were there before
a spanned set, inputs that change while they are read, and large files."""

import os
import pathlib
import random
import re
import shutil
import stat
import subprocess
import unittest
import zipfile

from test_mksfx import MKSFX, STUB, Workdir, central_directory, mksfx, program_size, run


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def snapshot(folder):
    """Every path below folder with its bytes (None for a folder)."""
    seen = {}
    for top, dirs, files in os.walk(folder):
        for d in dirs:
            seen[os.path.relpath(os.path.join(top, d), folder)] = None
        for n in files:
            p = os.path.join(top, n)
            regular = os.path.isfile(p) and not os.path.islink(p)
            seen[os.path.relpath(p, folder)] = pathlib.Path(p).read_bytes() if regular else None
    return seen


class OutputTargets(Workdir):
    """An output that is one of the inputs (by device and inode, however it
    is reached) or is not a regular file: exit 2, one line naming it, and
    everything as it was."""

    def fixture(self, root):
        io = os.path.join(root, "io")
        write(os.path.join(io, "a.txt"), b"first input\n")
        write(os.path.join(io, "b.txt"), b"second input\n")
        write(os.path.join(root, "pw"), b"secret\n")
        with zipfile.ZipFile(os.path.join(root, "in.zip"), "w") as z:
            z.writestr("z.txt", b"zipped")
        os.link(os.path.join(io, "b.txt"), os.path.join(root, "hard.exe"))
        os.symlink(os.path.join(io, "a.txt"), os.path.join(root, "soft.exe"))
        os.symlink("/dev/null", os.path.join(root, "null.exe"))
        os.mkfifo(os.path.join(root, "fifo.exe"))
        shutil.copy(STUB, os.path.join(root, "stub.exe"))
        os.makedirs(os.path.join(root, "folder.exe"))
        # A device of its own: a test must never risk /dev/null itself,
        # which a renamed file would replace (as root).
        if os.geteuid() == 0:
            os.mknod(os.path.join(root, "dev.exe"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
        return io

    CASES = [
        # (arguments after -o OUT, with {} for the fixture's folder; OUT;
        # fragment of the message)
        (["{}/io/a.txt"], "io/a.txt", "is the input {}/io/a.txt"),
        (["{}/io"], "io/b.txt", "is the input {}/io/b.txt"),
        (["-C", "{}/io", "."], "io/b.txt", "is the input {}/io/b.txt"),
        (["{}/io"], "hard.exe", "is the input {}/io/b.txt"),
        (["{}/io"], "soft.exe", "is the input {}/io/a.txt"),
        (["--password-file", "{}/pw", "{}/io"], "pw", "is the input {}/pw"),
        (["--zip", "{}/in.zip"], "in.zip", "is the input {}/in.zip"),
        (["--password-file", "{}/pw", "--zip", "{}/in.zip"], "pw", "is the input {}/pw"),
        (["--stub", "{}/stub.exe", "{}/io"], "stub.exe", "is the input {}/stub.exe"),
        (["{}/io"], "null.exe", "not a regular file"),
        (["{}/io"], "fifo.exe", "not a regular file"),
        (["{}/io"], "dev.exe", "not a regular file"),
        (["{}/io"], "folder.exe", "is a folder"),
        (["--span", "100000", "{}/io"], "folder.exe", "is a folder"),
    ]

    def test_refused(self):
        for i, (args, out, fragment) in enumerate(self.CASES):
            with self.subTest(out=out, args=args):
                root = self.path("c%d" % i)
                self.fixture(root)
                if not os.path.lexists(os.path.join(root, out)):
                    self.skipTest("making a device needs root")
                before = snapshot(root)
                r = mksfx("-o", os.path.join(root, out), *(a.replace("{}", root) for a in args))
                err = r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, 2, err)
                self.assertIn(fragment.replace("{}", root), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(snapshot(root), before)
                self.assertTrue(os.path.islink(os.path.join(root, "soft.exe")))
                self.assertTrue(os.path.islink(os.path.join(root, "null.exe")))
                self.assertEqual(os.stat(os.path.join(root, "hard.exe")).st_ino,
                                 os.stat(os.path.join(root, "io", "b.txt")).st_ino)

    def test_an_earlier_self_extractor_in_the_tree_is_replaced(self):
        # The output being replaced is left out, as tar leaves out its own
        # archive; only a file of the user's would be lost.
        io = self.fixture(self.dir)
        exe = os.path.join(io, "setup.exe")
        for _ in range(2):
            r = mksfx("-o", exe, "-C", io, ".")
            self.assertEqual(r.returncode, 0, r.stderr)
            names = [e[0] for e in central_directory(pathlib.Path(exe).read_bytes())[0]]
            self.assertEqual(names, [b"a.txt", b"b.txt"])


class SpanFolders(Workdir):
    """A spanned set goes only into disk folders it makes, and a failed run
    removes what it wrote and nothing else."""

    # Disks just above the stub's size, and data for two and a half of them.
    DISK_K = (program_size() + 3072) // 1024 + 1
    DATA = DISK_K * 1024 * 5 // 2

    def setUp(self):
        super().setUp()
        rnd = random.Random(11)
        self.tree = self.path("tree")
        write(os.path.join(self.tree, "a.bin"), rnd.randbytes(self.DATA))
        # no Windows folder has room for a stored name of 260 bytes: the
        # check after writing fails on it
        write(os.path.join(self.path("bad"), "l" * 4, "n" * 255), b"x")
        write(os.path.join(self.path("bad"), "r.bin"), rnd.randbytes(self.DATA))

    def test_folders_there_before(self):
        # How many disks the set takes follows the stub's size.
        clean = self.path("clean")
        os.makedirs(clean)
        r = run([MKSFX, "-o", "sx.exe", "--span", f"{self.DISK_K}K", "-C", self.tree, "."], cwd=clean)
        self.assertEqual(r.returncode, 0, r.stderr)
        disks = len([n for n in os.listdir(clean) if re.fullmatch(r"sx\.disk\d+", n)])
        self.assertLess(disks, 8)
        after_set = "sx.disk%d/important.doc" % (disks + 1)
        cases = [
            # (what was there, tree, expected exit code)
            ({"sx.disk1/important.doc": b"keep me"}, "bad", 2),
            ({"sx.disk1/important.doc": b"keep me"}, "tree", 2),
            ({"sx.disk2/important.doc": b"keep me"}, "tree", 2),
            ({"sx.disk1.label": b"my own label"}, "tree", 2),
            ({after_set: b"keep me"}, "tree", 2),  # the disk after the set
            ({}, "bad", 2),
            ({"sx.disk9/other.doc": b"not in the way"}, "tree", 0),
        ]
        for i, (there, tree, code) in enumerate(cases):
            with self.subTest(there=list(there), tree=tree):
                work = self.path("w%d" % i)
                os.makedirs(work)
                for name, data in there.items():
                    write(os.path.join(work, name), data)
                before = snapshot(work)
                r = run([MKSFX, "-o", "sx.exe", "--span", f"{self.DISK_K}K", "-C", self.path(tree), "."], cwd=work)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1 if code else 0, r.stderr)
                after = snapshot(work)
                if code:
                    self.assertEqual(after, before)
                else:
                    self.assertEqual({k: v for k, v in after.items() if k in before}, before)
                    self.assertTrue(os.path.isfile(os.path.join(work, "sx.disk3", "sx.ZIP")))


class ChangingInputs(Workdir):
    """A file that does not hold, when it is read, what it held when it was
    listed: exit 2, one line naming it, nothing written. Kernel files do
    this every time: their size is not what reading them gives."""

    CASES = [
        ("/proc", "version"),            # 0 bytes listed, more to read
        ("/sys/kernel", "uevent_seqnum"),  # 4096 listed, a few to read
    ]

    def test_refused(self):
        os.makedirs(self.path("out"))
        for folder, name in self.CASES:
            with self.subTest(file=os.path.join(folder, name)):
                if not os.path.isfile(os.path.join(folder, name)):
                    self.skipTest(folder + " is not mounted")
                self.assert_refused(["-C", folder, name], name + ": changed while it was read",
                                    self.path("out", name + ".exe"))


# Files larger than this are compressed in pieces; the cases are a few
# pieces long, with ends inside and at the edge of a piece.
PIECE = 4 << 20


class LargeFiles(Workdir):
    """Files of many pieces: one Deflate stream each, stored where it does
    not pay, read back by zipfile (zlib) and the native check; memory that
    does not grow with the file."""

    def test_pieces(self):
        rnd = random.Random(5)
        text = b"".join(b"%d line of text %x\n" % (n, n * 7919) for n in range(400000))
        files = {
            "text.txt": text[:3 * PIECE + 12345],
            "edge.txt": text[:2 * PIECE],
            "noise.bin": rnd.randbytes(2 * PIECE + 7),
            # Deflate passes the size only with the last piece
            "noise-9m.bin": rnd.randbytes(9 << 20),
            "mixed.bin": text[:PIECE + 5] + rnd.randbytes(PIECE) + text[:PIECE // 2],
            "noise-last.bin": text[:2 * PIECE] + rnd.randbytes(PIECE // 2 + 3),
        }
        methods = {"text.txt": 8, "edge.txt": 8, "noise.bin": 0, "noise-9m.bin": 0, "mixed.bin": 8, "noise-last.bin": 8}
        for name, data in files.items():
            write(self.path("t", name), data)
        for options in ([], ["--level", "1"], ["--level", "0"], ["--password", "pw"]):
            with self.subTest(options=options):
                exe = self.path("big.exe")
                r = mksfx("-o", exe, *options, "-C", self.path("t"), ".")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"verified", r.stdout)
                with zipfile.ZipFile(exe) as z:
                    for name, data in files.items():
                        info = z.getinfo(name)
                        self.assertEqual(info.compress_type, 0 if "0" in options else methods[name], name)
                        if info.compress_type == 0:
                            # stored once, not the Deflate pieces and then the copy
                            header = 12 if "--password" in options else 0
                            self.assertEqual(info.compress_size, len(data) + header, name)
                        self.assertEqual(z.read(name, pwd=b"pw"), data, name)
                self.assertEqual(run(["unzip", "-tq", "-P", "pw", exe]).returncode, 0)

    def test_sizes_the_format_cannot_hold(self):
        # Refused before anything is read: a size field of 0xFFFFFFFF is the
        # Zip64 marker, and the check after writing refused it only after
        # every byte had been compressed. Sparse files take no room.
        os.makedirs(self.path("out"))
        for size in (0xFFFFFFFF, 1 << 32, (1 << 32) + 1):
            with self.subTest(size=size):
                big = self.path("t%d" % size, "huge.bin")
                os.makedirs(os.path.dirname(big))
                with open(big, "wb") as f:
                    f.truncate(size)
                self.assert_refused(["--level", "1", "-C", os.path.dirname(big), "."],
                                    "huge.bin: %d bytes" % size, self.path("out", "huge.exe"))

    def test_peak_memory(self):
        # 384 MiB of zeros, sparse: before, the file and a buffer as large
        # were both held, over 750 MB. As many threads as mksfx allows
        # itself, so the bound does not depend on this machine's cores.
        size = 384 << 20
        big = self.path("t", "zeros.bin")
        os.makedirs(self.path("t"))
        with open(big, "wb") as f:
            f.truncate(size)
        with open(self.path("stderr"), "wb") as err:
            child = subprocess.Popen([MKSFX, "-o", self.path("z.exe"), "--level", "1", "--threads", "1000",
                                      "--no-verify", "-C", self.path("t"), "."],
                                     stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(child.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, open(self.path("stderr"), "rb").read())
        child.returncode = 0
        peak = usage.ru_maxrss << 10
        self.assertLess(peak, 300e6, "peak resident memory %.0f MB" % (peak / 1e6))
        with zipfile.ZipFile(self.path("z.exe")) as z:
            self.assertEqual(z.getinfo("zeros.bin").file_size, size)
            self.assertEqual(z.testzip(), None)


if __name__ == "__main__":
    unittest.main()
