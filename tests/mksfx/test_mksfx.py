"""mksfx driven end to end: archives made at test time by real writers, the
finished file read back by unzip, 7zz, bsdtar and by an independent reader of
the stub record written here."""

import functools
import io
import os
import shlex
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile
import zlib
from unittest import mock

from test_archive_layout import Layout  # noqa: F401  (a ctest group of its own)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MKSFX = os.environ.get("MKSFX", os.path.join(ROOT, "build/host/mksfx"))
STUB = os.environ.get("SFX_STUB", os.path.join(ROOT, "build/win32/sfxstub.exe"))

MAGIC = bytes([0x54, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
RECORD = struct.Struct("<8s6I10sH10sI")  # the 58-byte stub record
FLAG_BITS = {
    "--overwrite": 0x2, "--encrypted": 0x100, "--auto": 0x200,
    "--crc-after-headers": 0x800, "--setup-title": 0x40000,
    "--ask": 0x80000, "--okcancel": 0x100000, "--no-utility-button": 0x200000,
}


@functools.lru_cache(None)
def program_size():
    """The stub's part of a file that mksfx writes by default: the stub with
    its language resources."""
    work = tempfile.mkdtemp(prefix="mksfx-size-")
    try:
        with open(os.path.join(work, "a.txt"), "wb") as f:
            f.write(b"a")
        r = mksfx("-q", "-o", os.path.join(work, "a.exe"), "-C", work, "a.txt")
        assert r.returncode == 0, r.stderr
        with open(os.path.join(work, "a.exe"), "rb") as f:
            return read_record(f.read())[1]["HeaderOffset"]
    finally:
        shutil.rmtree(work)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def mksfx(*args, **kw):
    return run([MKSFX, *args], **kw)


# A 260-byte stored name is within the format, but no Windows folder leaves
# room for it (a path holds 259 characters), so the check after writing
# rightly fails on it: archives of the tree with that name skip the check.
NO_ROOM = "--no-verify"


def make_tree(root, long_name=True):
    """A small tree with the cases that matter: text, incompressible data,
    an empty file, an empty folder, nesting and a 260-byte stored name
    (which no target folder leaves room for when the stub extracts it)."""
    rnd = random.Random(7)
    files = {
        "readme.txt": b"hello from the self-extractor\n" * 40,
        "data/random.bin": bytes(rnd.getrandbits(8) for _ in range(30000)),
        "data/empty.txt": b"",
        "data/deep/er/notes.txt": b"line\n" * 2000,
    }
    if long_name:
        # 5 + 1 + 254 = a stored name of exactly 260 bytes
        files["long5/" + "n" * 254] = b"at the limit\n"
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "emptydir"))
    return files


def python_pipe_zip(out):
    """python's zipfile writing to a pipe: every entry gets a data
    descriptor and zero CRC and sizes in its local header."""
    script = (
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
        "z.writestr('stored.txt', b'abc' * 300, zipfile.ZIP_STORED)\n"
        "z.writestr('dir/deflated.txt', b'xyz' * 3000, zipfile.ZIP_DEFLATED)\n"
        "z.writestr('dir/empty', b'', zipfile.ZIP_DEFLATED)\n"
        "z.writestr(zipfile.ZipInfo('folder/'), b'')\n"
        "z.close()\n")
    child = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, check=True)
    with open(out, "wb") as f:
        f.write(child.stdout)


# Writers and how they are asked to make an archive of the tree in cwd.
WRITERS = {
    "zip-0": lambda out: run(["zip", "-q", "-r", "-0", out, "."], check=True),
    "zip-6": lambda out: run(["zip", "-q", "-r", "-6", out, "."], check=True),
    "7zz": lambda out: run(["7zz", "a", "-tzip", "-bd", "-bb0", out, "."], check=True),
    # to a pipe: descriptors, and the output padded with zeros to a block
    "bsdtar": lambda out: run(["sh", "-c", 'bsdtar --format zip -cf - * | cat > "$0"', out], check=True),
    "bsdtar-store": lambda out: run(["sh", "-c", 'bsdtar --format zip --options zip:compression=store -cf - * | cat > "$0"',
                                     out], check=True),
    "python-pipe": python_pipe_zip,
}


def u16(b, p):
    return struct.unpack_from("<H", b, p)[0]


def u32(b, p):
    return struct.unpack_from("<I", b, p)[0]


def central_directory(b):
    """(name, flags, method, crc, csize, usize, local offset) per entry, and
    the end record's position; found from the end as unzip does."""
    end = b.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset = u16(b, end + 10), u32(b, end + 12), u32(b, end + 16)
    entries, p = [], cd_offset
    for _ in range(count):
        assert b[p:p + 4] == b"PK\x01\x02"
        nlen, xlen, clen = u16(b, p + 28), u16(b, p + 30), u16(b, p + 32)
        entries.append((b[p + 46:p + 46 + nlen], u16(b, p + 8), u16(b, p + 10), u32(b, p + 16),
                        u32(b, p + 20), u32(b, p + 24), u32(b, p + 42)))
        p += 46 + nlen + xlen + clen
    assert p == cd_offset + cd_size
    return entries, end


def local_data(b, offset, csize):
    nlen, xlen = u16(b, offset + 26), u16(b, offset + 28)
    start = offset + 30 + nlen + xlen
    return b[start:start + csize]


def walk_like_stub(b, zip_start):
    """Front-to-back walk on local headers alone, passing 16 bytes after the
    data of a flag-bit-3 entry: returns (name, crc, csize, usize) per entry
    and the position of the end record it stops at."""
    p, seen = zip_start, []
    while b[p:p + 4] == b"PK\x03\x04":
        flags, crc, csize, usize = u16(b, p + 6), u32(b, p + 14), u32(b, p + 18), u32(b, p + 22)
        nlen, xlen = u16(b, p + 26), u16(b, p + 28)
        seen.append((b[p + 30:p + 30 + nlen], crc, csize, usize))
        p += 30 + nlen + xlen + csize + (16 if flags & 8 else 0)
    while b[p:p + 4] == b"PK\x01\x02":
        p += 46 + u16(b, p + 28) + u16(b, p + 30) + u16(b, p + 32)
    assert b[p:p + 4] == b"PK\x05\x06", "the walk does not reach the end record"
    return seen, p


def read_record(b):
    assert b.count(MAGIC, 0, u32(b, b.find(MAGIC) + 12)) == 1
    pos = b.find(MAGIC)
    fields = RECORD.unpack_from(b, pos)
    names = ("Magic IntegrityCrc ZipStart HeaderOffset EndRecordOffset TotalSize StubFlags "
             "Reserved1 CompleteMarker Reserved2 ExpectedEntryPoint").split()
    return pos, dict(zip(names, fields))


def pe_entry_point(stub):
    pe = u32(stub, 0x3C)
    assert stub[pe:pe + 4] == b"PE\0\0" and u16(stub, pe + 24) == 0x10B
    return u32(stub, pe + 24 + 16)


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def made_by(self, writer, long_name=True):
        """The test tree zipped by one writer; returns (zip path, files)."""
        tree = self.path("tree-" + writer)
        os.makedirs(tree)
        files = make_tree(tree, long_name)
        out = self.path(writer + ".zip")
        cwd = os.getcwd()
        os.chdir(tree)
        try:
            WRITERS[writer](out)
        finally:
            os.chdir(cwd)
        return out, files

    def assert_refused(self, args, fragment, out):
        before = sorted(os.listdir(os.path.dirname(out)))
        r = mksfx("-o", out, *args)
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 2, err)
        self.assertIn(fragment, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertFalse(os.path.exists(out))
        # nor a temporary file beside it
        self.assertEqual(sorted(os.listdir(os.path.dirname(out))), before)


class Writers(Workdir):
    """Each writer's archive becomes a self-extractor that the peers read as
    a ZIP and the stub can walk front to back."""

    def test_each_writer(self):
        for writer in WRITERS:
            with self.subTest(writer=writer):
                if writer == "python-pipe":
                    src, files = self.path("py.zip"), None
                    python_pipe_zip(src)
                else:
                    src, files = self.made_by(writer)
                exe = self.path(writer + ".exe")
                r = mksfx("-o", exe, NO_ROOM, "--zip", src)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_peers(exe, src)
                self.check_rebuilt(exe, src)
                if files:
                    self.check_unzip_extracts(exe, files)

    def test_descriptor_writers_are_normalised(self):
        # The inputs really carry what the stub cannot read: zero CRC and
        # sizes in local headers that announce a descriptor.
        for writer in ("bsdtar", "python-pipe"):
            with self.subTest(writer=writer):
                src = self.path("in-" + writer + ".zip")
                if writer == "bsdtar":
                    src, _ = self.made_by("bsdtar")
                else:
                    python_pipe_zip(src)
                with open(src, "rb") as f:
                    raw = f.read()
                zero_local = [e for e in central_directory(raw)[0]
                              if e[1] & 8 and u32(raw, e[6] + 18) == 0 and e[4] != 0]
                self.assertTrue(zero_local, "the writer no longer makes descriptors")
                exe = self.path(writer + "-n.exe")
                self.assertEqual(mksfx("-o", exe, NO_ROOM, "--zip", src).returncode, 0)
                with open(exe, "rb") as f:
                    b = f.read()
                for name, flags, *_ in central_directory(b)[0]:
                    self.assertFalse(flags & 8, name)

    def test_encrypted_entries_keep_their_check_byte(self):
        # zip -P writes descriptors, and the password check byte then comes
        # from the DOS time: bit 3 must survive, and unzip checks the byte.
        tree = self.path("tree")
        os.makedirs(tree)
        files = make_tree(tree)
        src = self.path("enc.zip")
        run(["zip", "-q", "-r", "-P", "s3cret", src, "."], cwd=tree, check=True)
        exe = self.path("enc.exe")
        r = mksfx("-o", exe, "--zip", src, "--encrypted")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exe, "rb") as f:
            b = f.read()
        entries, _ = central_directory(b)
        for name, flags, *_ in entries:
            if flags & 1:
                self.assertTrue(flags & 8, name)
        self.check_rebuilt(exe, src)
        self.check_unzip_extracts(exe, files, ["-P", "s3cret"])

    def test_leading_dot_slash_is_no_part_of_a_name(self):
        # bsdtar -a -cf x.zip . names the folder itself "./" and all in it
        # "./...": the entry "./" is left out, the prefix taken off the rest.
        tree = self.path("tree")
        os.makedirs(tree)
        files = make_tree(tree, long_name=False)
        src = self.path("dot.zip")
        run(["bsdtar", "-a", "-cf", src, "."], cwd=tree, check=True)
        names = [zi.filename for zi in zipfile.ZipFile(src).infolist()]
        self.assertIn("./", names)
        self.assertTrue(all(n.startswith("./") for n in names), names)
        exe = self.path("dot.exe")
        r = mksfx("-o", exe, "--zip", src)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"verified", r.stdout)
        with open(exe, "rb") as f:
            stored = sorted(e[0].decode() for e in central_directory(f.read())[0])
        self.assertEqual(stored, sorted(n[2:] for n in names if n != "./"))
        self.check_unzip_extracts(exe, files)

    def test_archive_with_a_prefix(self):
        # An archive behind other bytes (here an older self-extractor) has its
        # offsets short by the prefix; only the archive is carried over.
        src, files = self.made_by("zip-6")
        first = self.path("first.exe")
        self.assertEqual(mksfx("-o", first, NO_ROOM, "--zip", src).returncode, 0)
        second = self.path("second.exe")
        r = mksfx("-o", second, NO_ROOM, "--zip", first, "--title", "again")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_peers(second, src)
        self.check_rebuilt(second, src)
        with open(first, "rb") as f:
            a = f.read()
        with open(second, "rb") as f:
            b = f.read()
        self.assertEqual(len(b) - read_record(b)[1]["ZipStart"], len(a) - read_record(a)[1]["ZipStart"])

    def test_zip64_records_and_trailers(self):
        # Zip64 records whose values all fit in 32 bits, and bytes after the
        # end record, which unzip, 7zz and bsdtar all read past: the output
        # holds the ordinary records alone, and the stub walks it.
        src, files = self.made_by("zip-6", long_name=False)
        # Zip64 fields local and central, a Zip64 end record
        run(["zip", "-q", "-r", "-fz", self.path("fz.zip"), "."], cwd=self.path("tree-zip-6"), check=True)
        run(["zip", "-q", "-z", src], input=b"the archive's comment\n", check=True)
        tree, plain = self.read(src), self.read(self.path("fz.zip"))
        noise = random.Random(3).randbytes(70000)  # past the reach of a comment
        python64 = {"d/text.txt": b"text " * 900, "b.bin": bytes(range(256))}
        cases = [
            # name, archive, the files it holds, bytes after its end record
            ("zip -fz", plain, files, 0),
            ("zip -fz behind a prefix", random.Random(4).randbytes(5000) + plain, files, 0),
            ("python force_zip64", zip64_zip(), {"small.txt": b"tiny"}, 0),
            ("python force_zip64 to a pipe", zip64_pipe_zip(), python64, 0),
            ("python, central Zip64 fields", zip64_limit_zip(), ZIP64_FILES, 0),
            ("Zip64 end record", with_zip64_end(tree), files, 0),
            ("Zip64 end record, all-ones end record", with_zip64_end(tree, placeholders=True), files, 0),
            ("a trailer", tree + b"appended by a build step\n" * 4, files, 100),
            ("an appended signature", tree + noise, files, 70000),
            ("zip -fz and a trailer", plain + b"\0\0trailer", files, 9),
        ]
        for name, data, expected, trailer in cases:
            with self.subTest(case=name):
                path = self.path("in.zip")
                with open(path, "wb") as f:
                    f.write(data)
                exe = self.path("out.exe")
                r = mksfx("-o", exe, "--zip", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"verified", r.stdout)
                if trailer:
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                    self.assertIn(b"note: %d bytes after the archive's end record" % trailer, r.stderr)
                else:
                    self.assertEqual(r.stderr, b"")
                b = self.read(exe)
                self.assertEqual(zip64_traces(b), [])
                entries, end = central_directory(b)
                walked, walk_end = walk_like_stub(b, read_record(b)[1]["ZipStart"])
                self.assertEqual(walk_end, end)
                self.assertEqual(sorted(walked), sorted((e[0], e[3], e[4], e[5]) for e in entries))
                with open(self.path("names.zip"), "wb") as f:
                    f.write(data[:len(data) - trailer])
                self.check_peers(exe, self.path("names.zip"))
                with zipfile.ZipFile(exe) as z:
                    for file, content in expected.items():
                        self.assertEqual(z.read(file), content, file)
                    self.assertEqual(z.comment, zipfile.ZipFile(self.path("names.zip")).comment)
                # encrypted, the archive is rebuilt first from the same records
                r = mksfx("-o", exe, "--zip", path, "--password", "pw")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"verified", r.stdout)
                self.assertEqual(zip64_traces(self.read(exe)), [])
                self.assertEqual(run(["unzip", "-tq", "-P", "pw", exe]).returncode, 0)
        # zip -fz -P: descriptors with sizes of 8 bytes, after entries whose
        # check byte keeps bit 3 and so a descriptor in the output too
        enc = self.path("enc.zip")
        run(["zip", "-q", "-r", "-fz", "-P", "pw", enc, "."], cwd=self.path("tree-zip-6"), check=True)
        r = mksfx("-o", exe, "--zip", enc, "--password", "pw")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"verified", r.stdout)
        b = self.read(exe)
        self.assertEqual(zip64_traces(b), [])
        self.assertTrue(all(flags & 8 for _, flags, *_ in central_directory(b)[0] if flags & 1))
        _, walk_end = walk_like_stub(b, read_record(b)[1]["ZipStart"])
        self.assertEqual(walk_end, central_directory(b)[1])
        self.assertEqual(run(["unzip", "-tq", "-P", "pw", exe]).returncode, 0)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def check_peers(self, exe, src):
        expected = sorted(zi.filename for zi in zipfile.ZipFile(src).infolist())
        r = run(["unzip", "-t", exe])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(b"warning", r.stdout + r.stderr)
        r = run(["7zz", "t", exe])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b"Everything is Ok", r.stdout)
        self.assertNotIn(b"WARNING", r.stdout + r.stderr)
        r = run(["bsdtar", "-tf", exe])
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = sorted(n.rstrip("/") for n in r.stdout.decode().splitlines())
        self.assertEqual(listed, sorted(n.rstrip("/") for n in expected))

    def check_rebuilt(self, exe, src):
        with open(exe, "rb") as f:
            b = f.read()
        with open(src, "rb") as f:
            a = f.read()
        _, rec = read_record(b)
        out_entries, end = central_directory(b)
        in_entries, _ = central_directory(a)
        self.assertEqual(rec["EndRecordOffset"], end)
        # the stub's view: local headers alone carry the real values
        walked, walk_end = walk_like_stub(b, rec["ZipStart"])
        self.assertEqual(walk_end, end)
        self.assertEqual(sorted(walked), sorted((e[0], e[3], e[4], e[5]) for e in out_entries))
        # the data bytes are carried over unchanged
        in_by_name = {e[0]: e for e in in_entries}
        # offsets of an input behind a prefix are short by the prefix
        in_end = a.rfind(b"PK\x05\x06")
        base_in = in_end - u32(a, in_end + 12) - u32(a, in_end + 16)
        self.assertEqual(len(out_entries), len(in_entries))
        for name, _, method, crc, csize, usize, offset in out_entries:
            src_e = in_by_name[name]
            self.assertEqual((method, crc, csize, usize), src_e[2:6], name)
            self.assertEqual(local_data(b, offset, csize), local_data(a, src_e[6] + base_in, csize), name)
        self.assertEqual(rec["TotalSize"], sum(e[5] for e in in_entries))

    def check_unzip_extracts(self, exe, files, extra=()):
        out = self.path("x-" + os.path.basename(exe))
        r = run(["unzip", "-q", *extra, exe, "-d", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertTrue(os.path.isdir(os.path.join(out, "emptydir")))


def unseal(data):
    """The image's front with the fields mksfx writes on every output zeroed:
    DOS header bytes 0x28..0x2B, the PE time stamp and the PE checksum."""
    data = bytearray(data)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    for at in (0x28, pe + 8, pe + 88):
        data[at:at + 4] = bytes(4)
    return bytes(data)


class Record(Workdir):
    """The record and the payload header, read back field by field."""

    CASES = [
        # (options, extra StubFlags expected beyond the named flags)
        ([], 0),
        (["--overwrite", "--auto", "--title", "My title", "--setup-title"], 0x10),
        (["--encrypted", "--ask", "--okcancel", "--flags", "8", "--crc-after-headers"], 0x8),
        (["--title", "", "--flags", "0x20020"], 0x20030),
        (["--no-integrity"], 0),
        (["--incomplete", "--folder", "C:\\Target dir", "--prompt", "Unzip now?"], 0),
        (["--no-end-check", "--creator", "me", "--info", "custom info"], 0),
        # a title is the dialog's caption too; --prompt-title only the prompt's
        (["--title", "My title", "--no-utility-button"], 0x40010),
        # the "Run Tavrel" button only when asked for: without it, the bit is set
        (["--utility-button", "--auto"], 0),
        (["--prompt-title", "Prompt only"], 0x10),
        (["--prompt-title", "Both", "--setup-title"], 0x10),
    ]

    def test_fields(self):
        src, _ = self.made_by("zip-6")
        with open(STUB, "rb") as f:
            stub = f.read()
        zip_total = sum(zi.file_size for zi in zipfile.ZipFile(src).infolist())
        for i, (opts, extra_bits) in enumerate(self.CASES):
            with self.subTest(opts=opts):
                exe = self.path("r%d.exe" % i)
                # English alone: the stub is carried as it is (the other
                # languages' resources: test_languages.py)
                r = mksfx("-o", exe, NO_ROOM, "--zip", src, "--languages", "en", *opts)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(exe, "rb") as f:
                    b = f.read()
                pos, rec = read_record(b)
                # the stub is carried unchanged apart from its record, its
                # PE time stamp and checksum, and the four free bytes of the
                # DOS header that let the checksum and the CRC both hold; a
                # title changes its resources (the version information)
                unsealed = lambda data: unseal(data[:pos]) + data[pos + 58:rec["HeaderOffset"]]
                if "--title" not in opts and "--prompt-title" not in opts:
                    self.assertEqual(rec["HeaderOffset"], len(stub))
                    self.assertEqual(unsealed(b), unsealed(stub))
                else:
                    self.assertEqual(b[0x400:pos], stub[0x400:pos])
                # header texts
                texts = b[rec["HeaderOffset"]:rec["ZipStart"]].split(b"\0")
                self.assertEqual(len(texts), 6)
                self.assertEqual(texts[5], b"")
                folder, creator, prompt, title, info = [t.decode() for t in texts[:5]]
                opt = lambda name, default: opts[opts.index(name) + 1] if name in opts else default
                self.assertEqual(folder, opt("--folder", ""))
                self.assertEqual(prompt, opt("--prompt", ""))
                self.assertEqual(title, opt("--title", opt("--prompt-title", "")))
                self.assertTrue(creator == opt("--creator", None) or creator.startswith("mksfx"))
                if "--info" in opts:
                    self.assertEqual(info, opt("--info", None))
                else:
                    for o in opts:
                        if o in FLAG_BITS and o != "--no-utility-button":
                            self.assertIn(o, info.split())
                # offsets and sizes
                self.assertEqual(b[rec["ZipStart"]:rec["ZipStart"] + 4], b"PK\x03\x04")
                end = b.rfind(b"PK\x05\x06")
                self.assertEqual(end + 22 + u16(b, end + 20), len(b))
                self.assertEqual(rec["EndRecordOffset"], 0 if "--no-end-check" in opts else end)
                self.assertEqual(rec["TotalSize"], zip_total)
                named = 0 if "--utility-button" in opts else 0x200000  # no "Run Tavrel" button by default
                for o in opts:
                    named |= FLAG_BITS.get(o, 0)
                self.assertEqual(rec["StubFlags"], named | extra_bits)
                self.assertEqual(rec["Reserved1"], bytes(10))
                self.assertEqual(rec["Reserved2"], b"\x08" + bytes(9))
                self.assertEqual(rec["CompleteMarker"], 0 if "--incomplete" in opts else 0xFFFF)
                self.assertEqual(rec["ExpectedEntryPoint"], pe_entry_point(stub))
                # integrity CRC, computed here with the CRC field zeroed
                if "--no-integrity" in opts:
                    self.assertEqual(rec["IntegrityCrc"], 0)
                else:
                    start = u32(b, 0x3C) + 248 if "--crc-after-headers" in opts else 0
                    covered = bytearray(b[:rec["ZipStart"]])
                    covered[pos + 8:pos + 12] = bytes(4)
                    self.assertEqual(rec["IntegrityCrc"], zlib.crc32(bytes(covered[start:])))

    def test_default_info_gives_way_to_long_texts(self):
        # User texts near their limits leave the default info text only the
        # rest of the 1256-byte header, cut at a whole option.
        src, _ = self.made_by("zip-0")
        exe = self.path("long.exe")
        opts = ["--folder", "F" * 260, "--prompt", "P" * 513, "--title", "T" * 64,
                "--creator", "C" * 390, "--overwrite", "--auto"]
        r = mksfx("-o", exe, NO_ROOM, "--zip", src, *opts)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exe, "rb") as f:
            b = f.read()
        _, rec = read_record(b)
        header = b[rec["HeaderOffset"]:rec["ZipStart"]]
        self.assertLessEqual(len(header), 1256)
        info = header.split(b"\0")[4].decode()
        # 1256 - (260 + 513 + 64 + 390 + 5 zero bytes) = 24 bytes are left
        self.assertEqual(info, "mksfx --overwrite --auto")


class InfoText(Workdir):
    """The default info text is the mksfx command line that made the file:
    split as a shell splits it, it gives back the options, and run again it
    makes the same record flags, header texts and extension."""

    CASES = [
        # options given, the words the info text must split into after "mksfx"
        (["--folder", "C:\\My App", "--title", "It's \"mine\"", "--auto", "--overwrite"],
         ["--folder", "C:\\My App", "--title", "It's \"mine\"", "--overwrite", "--auto"]),
        (["--utility-button", "--prompt", "Go on?\nReally?", "--prompt-title", "$HOME `x` \\", "--ask",
          "--okcancel", "--flags", "8"],
         ["--prompt-title", "$HOME `x` \\", "--prompt", "Go on?\nReally?", "--ask", "--okcancel",
          "--utility-button", "--flags", "0x8"]),
        # the default needs no word
        (["--no-utility-button", "--auto"], ["--auto"]),
        (["--run", "\"set up.exe\" /q", "--temp", "--creator", "me", "--for-signing", "--title", ""],
         ["--title", "", "--creator", "me", "--for-signing", "--run", "\"set up.exe\" /q", "--temp"]),
        (["--folder", "C:\\D\u00e9j\u00e0", "--password", "secret", "--no-end-check", "--incomplete"],
         ["--folder", "C:\\D\u00e9j\u00e0", "--encrypted", "--incomplete", "--no-end-check"]),
    ]

    @staticmethod
    def header_parts(b):
        _, rec = read_record(b)
        texts = b[rec["HeaderOffset"]:rec["ZipStart"]].split(b"\0", 5)
        return rec["StubFlags"], texts[:4], texts[5]  # flags, the texts before the info, the extension

    def test_the_info_text_gives_the_options_back(self):
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "set up.exe"), "wb") as f:
            f.write(b"MZ")
        for i, (given, words) in enumerate(self.CASES):
            with self.subTest(given=given):
                first, second = self.path("f%d.exe" % i), self.path("s%d.exe" % i)
                r = mksfx("-o", first, NO_ROOM, "-C", tree, ".", *given)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(first, "rb") as f:
                    b = f.read()
                _, rec = read_record(b)
                info = b[rec["HeaderOffset"]:rec["ZipStart"]].split(b"\0")[4].decode()
                self.assertNotIn("secret", info)
                split = shlex.split(info)
                self.assertEqual(split, ["mksfx"] + words)
                r = mksfx("-o", second, NO_ROOM, "-C", tree, ".", *split[1:])
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(second, "rb") as f:
                    again = f.read()
                flags, texts, extension = self.header_parts(b)
                # the password itself is not in the text: its flag is
                self.assertEqual(self.header_parts(again), (flags, texts, extension))


class PrintSwitches(Workdir):
    """--print-switches: what a package manager passes for the file made, as
    a winget manifest names it."""

    def test_the_switches_follow_the_file(self):
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "setup.exe"), "wb") as f:
            f.write(b"MZ")
        always = ["InstallerSwitches:", "  Silent: -SILENT", "  SilentWithProgress: -PROGRESS", '  Log: -LOG="<LOGPATH>"']
        location, upgrade = '  InstallLocation: -AUTO "<INSTALLPATH>"', "  Upgrade: -OVERWRITE"
        cases = [
            # options, the switches beside the four, whether it names a password file and the program's code
            ([], [location, upgrade], False, False),
            (["--run", "setup.exe", "--temp"], [upgrade], False, True),
            (["--overwrite", "--password", "pw"], [location], True, False),
        ]
        for i, (options, more, password, program) in enumerate(cases):
            with self.subTest(options=options):
                r = mksfx("-o", self.path("p%d.exe" % i), "--quiet", "--print-switches", *options, "-C", tree, ".")
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()
                switches = [x for x in lines if not x.startswith("#")]
                self.assertEqual(sorted(switches), sorted(always + more))
                notes = "\n".join(x for x in lines if x.startswith("#"))
                self.assertIn("0 success", notes)
                self.assertEqual("-PASSWORDFILE=" in notes, password)
                self.assertEqual("the program's own" in notes, program)


class StubChoice(Workdir):
    """--stub replaces the built-in stub; a stub that is not one is refused."""

    def setUp(self):
        super().setUp()
        self.src, _ = self.made_by("zip-0")
        with open(STUB, "rb") as f:
            self.stub = f.read()
        os.makedirs(self.path("out"))

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_other_stub_is_used(self):
        # a longer stub moves everything behind it
        other = self.write("other.exe", self.stub + bytes(512))
        exe = self.path("o.exe")
        r = mksfx("-o", exe, NO_ROOM, "--zip", self.src, "--stub", other)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exe, "rb") as f:
            b = f.read()
        _, rec = read_record(b)
        self.assertEqual(rec["HeaderOffset"], len(self.stub) + 512)
        self.assertEqual(run(["unzip", "-t", exe]).returncode, 0)

    def test_bad_stubs(self):
        pos = self.stub.find(MAGIC)
        cases = [
            ("twice", self.stub + MAGIC + bytes(58), "occurs 2 times"),
            ("none", self.stub[:pos] + bytes(8) + self.stub[pos + 8:], "occurs 0 times"),
            ("not-pe", b"#!/bin/sh\n" + MAGIC + bytes(100), "not a PE32"),
            ("finished", self.made_sfx(), "ZIP end record"),
        ]
        for name, data, fragment in cases:
            with self.subTest(stub=name):
                path = self.write(name + ".stub", data)
                self.assert_refused(["--zip", self.src, "--stub", path], fragment, self.path("out", name + ".exe"))

    def made_sfx(self):
        exe = self.path("made.exe")
        self.assertEqual(mksfx("-o", exe, NO_ROOM, "--zip", self.src).returncode, 0)
        with open(exe, "rb") as f:
            return f.read()


def zip_of(entries, **kw):
    """An archive from (name, data) pairs, names exactly as given."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)
    return buf.getvalue()


def zip64_zip():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        with z.open("small.txt", "w", force_zip64=True) as f:
            f.write(b"tiny")
    return buf.getvalue()


def zip64_pipe_zip():
    """python's zipfile with Zip64 forced, to a pipe: zero sizes in the local
    Zip64 fields, and data descriptors with sizes of 8 bytes."""
    script = (
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
        "for name, data in [('d/text.txt', b'text ' * 900), ('b.bin', bytes(range(256)))]:\n"
        "    with z.open(name, 'w', force_zip64=True) as f:\n"
        "        f.write(data)\n"
        "z.close()\n")
    return subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, check=True).stdout


ZIP64_FILES = {"a.txt": b"hello " * 100, "e.txt": b"", "b.txt": b"plain", "c.txt": b"again " * 100}


def zip64_limit_zip():
    """python's zipfile told that 10 bytes need Zip64: central headers with
    all-ones fields and Zip64 fields of one, two or three values, and a Zip64
    end record before an end record with its ordinary values."""
    buf = io.BytesIO()
    with mock.patch.object(zipfile, "ZIP64_LIMIT", 10), zipfile.ZipFile(buf, "w") as z:
        for name, data in ZIP64_FILES.items():
            z.writestr(name, data, zipfile.ZIP_DEFLATED if len(data) > 100 else zipfile.ZIP_STORED)
    return buf.getvalue()


def central_zip64_field(b, name):
    """Where the Zip64 field of name's central header starts (its id)."""
    p = b.index(b"PK\x01\x02")
    while b[p + 46:p + 46 + u16(b, p + 28)] != name:
        p += 46 + u16(b, p + 28) + u16(b, p + 30) + u16(b, p + 32)
    x, end = p + 46 + u16(b, p + 28), p + 46 + u16(b, p + 28) + u16(b, p + 30)
    while u16(b, x) != 1:
        x += 4 + u16(b, x + 2)
        assert x < end, "no Zip64 field"
    return x


def with_zip64_value(data, name, index, value):
    """The index-th value of name's central Zip64 field replaced."""
    b = bytearray(data)
    struct.pack_into("<Q", b, central_zip64_field(b, name) + 4 + 8 * index, value)
    return bytes(b)


def with_zip64_field_renamed(data, name):
    """name's central Zip64 field given another id: its all-ones fields
    then stand alone."""
    b = bytearray(data)
    struct.pack_into("<H", b, central_zip64_field(b, name), 0x6666)
    return bytes(b)


def with_zip64_end(data, placeholders=False):
    """A plain archive turned into one with Zip64 end records: the Zip64 end
    record and its locator go between the central directory and the end
    record, as the format places them. With placeholders the end record's
    counts, size and offset are all ones, so that only the Zip64 record
    holds them."""
    end = data.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset = u16(data, end + 10), u32(data, end + 12), u32(data, end + 16)
    record = struct.pack(
        "<4sQHHIIQQQQ",
        b"PK\x06\x06",      # Zip64 end of central directory record
        44,                  # size of the rest of this record
        45, 45,              # version made by, version needed
        0, 0,                # this disk, disk with the central directory
        count, count,        # entries on this disk, entries in total
        cd_size, cd_offset)  # size and offset of the central directory
    locator = struct.pack(
        "<4sIQI",
        b"PK\x06\x07",      # Zip64 end of central directory locator
        0,                   # disk with the Zip64 end record
        end,                 # offset of the Zip64 end record
        1)                   # total number of disks
    tail = bytearray(data[end:])
    if placeholders:
        struct.pack_into("<HHII", tail, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    return data[:end] + record + locator + bytes(tail)


def zip64_traces(b):
    """What of Zip64 a finished file still holds: Zip64 fields in its
    headers, all-ones sizes, records between the central directory and the
    end record."""
    entries, end = central_directory(b)
    found = []
    if u32(b, end + 16) + u32(b, end + 12) != end:
        found.append("records before the end record")
    p = u32(b, end + 16)

    def field_ids(start, length):
        ids, x = [], start
        while x + 4 <= start + length:
            ids.append(u16(b, x))
            x += 4 + u16(b, x + 2)
        return ids

    for name, _, _, _, csize, usize, offset in entries:
        nlen, xlen = u16(b, p + 28), u16(b, p + 30)
        local_x = offset + 30 + u16(b, offset + 26)
        for where, ids in (("central", field_ids(p + 46 + nlen, xlen)),
                           ("local", field_ids(local_x, u16(b, offset + 28)))):
            if 1 in ids:
                found.append("%s Zip64 field of %r" % (where, name))
        if 0xFFFFFFFF in (csize, usize, u32(b, offset + 18), u32(b, offset + 22)):
            found.append("all-ones size of %r" % name)
        if max(u16(b, p + 6), u16(b, offset + 4)) >= 45:
            found.append("version 4.5 needed for %r" % name)
        p += 46 + nlen + xlen + u16(b, p + 32)
    return found


def with_end_fields(data, **fields):
    """The end record with some fields replaced (offsets from its start)."""
    layout = {"disk": (4, "<H"), "cd_disk": (6, "<H"), "disk_entries": (8, "<H"), "entries": (10, "<H")}
    b = bytearray(data)
    end = b.rfind(b"PK\x05\x06")
    for name, value in fields.items():
        offset, fmt = layout[name]
        struct.pack_into(fmt, b, end + offset, value)
    return bytes(b)


def with_longer_first_entry(data, extra):
    """The first entry's compressed size in the central directory grown by
    extra bytes: with a descriptor (zero local sizes) nothing else disagrees,
    and its data then run over the next entry's local header."""
    b = bytearray(data)
    first = b.find(b"PK\x01\x02")
    struct.pack_into("<I", b, first + 20, u32(b, first + 20) + extra)  # compressed size
    return bytes(b)


class Refusals(Workdir):
    """Input the stub could not extract: exit 2, one line naming the problem
    (and the entry), no output file."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.path("out"))

    def archive(self, name, data):
        path = self.path(name + ".zip")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_archives(self):
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "text.txt"), "wb") as f:
            f.write(b"compress me " * 500)
        bz = self.path("bzip2.zip")
        run(["zip", "-q", "-Z", "bzip2", bz, "text.txt"], cwd=tree, check=True)
        plain = zip_of([("a.txt", b"first"), ("b.txt", b"second")])
        python_pipe_zip(self.path("piped.zip"))
        with open(self.path("piped.zip"), "rb") as f:
            piped = f.read()
        self.assertEqual(mksfx("-o", self.path("plain.exe"), "--zip", self.archive("plain", plain)).returncode, 0)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # zipfile warns of the name it writes twice
            twice = zip_of([("a.txt", b"1"), ("a.txt", b"2")])
        twice_dot = zip_of([("./a.txt", b"1"), ("a.txt", b"2")])
        z64 = zip64_limit_zip()
        cases = [
            # Zip64 values that do not fit in the 32-bit fields
            ("zip64-size", self.archive("z64s", with_zip64_value(z64, b"a.txt", 0, (1 << 32) + 600)),
             '"a.txt": an uncompressed size of 4294967896 needs Zip64'),
            ("zip64-compressed-size", self.archive("z64c", with_zip64_value(z64, b"c.txt", 1, 0xFFFFFFFF)),
             '"c.txt": a compressed size of 4294967295 needs Zip64'),
            ("zip64-offset", self.archive("z64off", with_zip64_value(z64, b"b.txt", 0, 1 << 32)),
             '"b.txt": a local header offset of 4294967296 needs Zip64'),
            ("zip64-no-field", self.archive("z64n", with_zip64_field_renamed(z64, b"c.txt")),
             '"c.txt": damaged archive: fields of all ones (Zip64) but no Zip64 extra field'),
            ("name261", self.archive("n261", zip_of([("d/" + "x" * 259, b"1")])), "is 261 characters"),
            # more bytes than the stub's buffer of a path in UTF-8
            ("name784", self.archive("n784", zip_of([("d/" + "x" * 782, b"1")])), "longer than 783 bytes"),
            ("bzip2", bz, "method 12"),
            ("dotdot", self.archive("dd", zip_of([("ok.txt", b"1"), ("a/../../evil", b"2")])), '"a/../../evil"'),
            ("dotdot-first", self.archive("dd1", zip_of([("../evil", b"2")])), '".." component'),
            ("backslash-dotdot", self.archive("bd", zip_of([("sub\\..\\..\\x", b"2")])), '".." component'),
            ("absolute", self.archive("abs", zip_of([("/etc/evil", b"2")])), "absolute"),
            ("absolute-backslash", self.archive("absb", zip_of([("\\evil", b"2")])), "absolute"),
            ("drive", self.archive("drv", zip_of([("C:evil", b"2")])), "drive letter"),
            ("folder-with-data", self.archive("fd", zip_of([("dir/", b"contents")])), '"dir/": a folder entry holds data'),
            ("not-a-zip", self.archive("nz", b"just some text, not an archive" * 3), "not a ZIP"),
            ("missing", self.path("no-such.zip"), "cannot open"),
            ("zip64-fields-only", self.archive("z64o", with_end_fields(plain, entries=0xFFFF)), "Zip64"),
            ("multi-disk", self.archive("md", with_end_fields(plain, disk=1, cd_disk=1)), "multi-disk"),
            ("overlap", self.archive("ov", with_longer_first_entry(piped, 20)),
             '"dir/deflated.txt": damaged archive: overlaps entry "stored.txt"'),
            ("twice", self.archive("tw", twice), 'name "a.txt": a duplicate name: the archive holds it twice'),
            ("twice-after-dot", self.archive("tw2", twice_dot), 'name "a.txt": a duplicate name'),
            ("file-and-folder", self.archive("tw3", zip_of([("d", b"1"), ("d/", b"")])), 'name "d/": a duplicate name'),
            ("case", self.archive("case", zip_of([("A.txt", b"1"), ("a.txt", b"2")])), "differs only in case"),
            ("device-extensions", self.archive("dev", zip_of([("ok/COM1.a.b", b"1")])),
             'name "ok/COM1.a.b": has a device name'),
            ("device-folder-extensions", self.archive("devf", zip_of([("con.tar.gz/x", b"1")])),
             'name "con.tar.gz/x": has a device name'),
        ]
        for name, src, fragment in cases:
            with self.subTest(case=name):
                self.assert_refused(["--zip", src], fragment, self.path("out", name + ".exe"))

    def test_header_limits(self):
        src = self.archive("ok", zip_of([("ok.txt", b"fine")]))
        cases = [
            (["--folder", "f" * 261], "--folder text is 261 characters"),
            (["--prompt", "p" * 514], "--prompt text is 514 characters"),
            (["--title", "t" * 65], "--title text is 65 characters"),
            (["--info", "i" * 512], "--info text is 512 characters"),
            (["--folder", "f" * 260, "--prompt", "p" * 513, "--info", "i" * 511], "over the limit of 1256"),
            # the stub finds its record by the first copy of the magic
            (["--prompt", "see " + MAGIC.decode("latin-1")], "magic"),
        ]
        for opts, fragment in cases:
            with self.subTest(opts=[o[:12] for o in opts]):
                self.assert_refused(["--zip", src, *opts], fragment, self.path("out", "h.exe"))
        # the limits themselves are accepted
        exe = self.path("out", "limits.exe")
        r = mksfx("-o", exe, "--zip", src, "--folder", "f" * 260, "--title", "t" * 64, "--info", "i" * 511)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_write_failure_leaves_nothing(self):
        # a file size limit makes the write fail half way
        src = self.archive("big", zip_of([("r.bin", random.Random(1).randbytes(400000))]))
        out = self.path("out", "big.exe")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200000, 200000))

        r = mksfx("-o", out, "--zip", src, preexec_fn=limit)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"cannot write", r.stderr)
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_failure_keeps_an_existing_output(self):
        out = self.path("out", "keep.exe")
        with open(out, "wb") as f:
            f.write(b"previous")
        r = mksfx("-o", out, "--zip", self.archive("z64", with_zip64_value(zip64_limit_zip(), b"a.txt", 0, 1 << 32)))
        self.assertEqual(r.returncode, 2)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"previous")


class Usage(Workdir):
    def test_usage_errors(self):
        src = self.path("a.zip")
        with open(src, "wb") as f:
            f.write(zip_of([("a", b"a")]))
        out = self.path("u.exe")
        cases = [
            [],
            ["-o", out],
            ["--zip", src],
            ["-o", out, "--zip", src, "--bogus"],
            ["-o", out, "--zip", src, "--flags", "xyz"],
            ["-o", out, "--zip", src, "--flags", "123456789"],
            ["-o", out, "--zip", src, "--overwrite=yes"],
            ["-o", out, "--zip", src, "stray"],
            ["--verify", out, "-o", out],
            ["-o", out, "--zip"],
            ["-o", out, "--zip", src, "--title", "a", "--prompt-title", "b"],
            ["-o", out, "--zip", src, "--prompt-title", "b", "--title", "a"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = mksfx(*args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.startswith(b"mksfx: "), r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_help(self):
        r = mksfx("--help")
        self.assertEqual(r.returncode, 0)
        for option in ["--zip", "--verify", "--stub", "--no-integrity", "--prompt-title", *FLAG_BITS]:
            self.assertIn(option.encode(), r.stdout)


class Verify(Workdir):
    """--verify runs the engine natively and checks its output."""

    def verify(self, exe):
        tmp = self.path("tmp")
        os.makedirs(tmp, exist_ok=True)
        r = mksfx("--verify", exe, env=dict(os.environ, TMPDIR=tmp))
        self.assertEqual(os.listdir(tmp), [], "the temporary folder stays")
        return r

    def check_writers(self, writers):
        for writer in writers:
            with self.subTest(writer=writer):
                src, files = self.made_by(writer, long_name=False)
                exe = self.path(writer + ".exe")
                self.assertEqual(mksfx("-o", exe, "--zip", src).returncode, 0)
                r = self.verify(exe)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().strip(), "verified %d files" % len(files))

    def test_stored(self):
        # bsdtar's stored entries to a pipe carry descriptors: the engine
        # walks them only because the local headers were rebuilt
        self.check_writers(["zip-0", "bsdtar-store"])

    def test_deflated(self):
        self.check_writers(["zip-6", "7zz", "bsdtar"])

    def test_a_temporary_folder_reached_through_a_link(self):
        # the run makes its files below the folder as the system resolves it
        src, files = self.made_by("zip-6", long_name=False)
        exe = self.path("v.exe")
        self.assertEqual(mksfx("-o", exe, "--zip", src).returncode, 0)
        os.makedirs(self.path("real-tmp"))
        os.symlink(self.path("real-tmp"), self.path("tmp-link"))
        r = mksfx("--verify", exe, env=dict(os.environ, TMPDIR=self.path("tmp-link")))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().strip(), "verified %d files" % len(files))
        self.assertEqual(os.listdir(self.path("real-tmp")), [])

    def test_refused_files(self):
        # files the stub would refuse or extract wrongly: exit 2, one line
        src, _ = self.made_by("zip-0", long_name=False)
        good = self.path("v.exe")
        self.assertEqual(mksfx("-o", good, "--zip", src).returncode, 0)
        with open(good, "rb") as f:
            b = f.read()
        data_byte = None
        for name, _, _, _, csize, _, offset in central_directory(b)[0]:
            if name == b"readme.txt":
                data_byte = offset + 30 + u16(b, offset + 26) + u16(b, offset + 28) + 5
        unfinished = self.path("unfinished.exe")
        self.assertEqual(mksfx("-o", unfinished, "--zip", src, "--incomplete").returncode, 0)
        cases = [
            ("stored data", data_byte, "readme.txt"),  # the entry's CRC check
            ("stub byte", 1000, "header corrupt"),      # the integrity check
            ("unfinished", None, "unfinished"),
        ]
        for label, offset, fragment in cases:
            with self.subTest(case=label):
                path = unfinished
                if offset is not None:
                    changed = bytearray(b)
                    changed[offset] ^= 0x20
                    path = self.path(label.replace(" ", "-") + ".exe")
                    with open(path, "wb") as f:
                        f.write(changed)
                r = self.verify(path)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(fragment.encode(), r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1)


class Span(Workdir):
    """--span: a spanned set of disk folders that joins back into the one
    self-extractor, read by --verify through the engine's disk prompts."""

    # The smallest disks that still hold the stub with the first data,
    # counted from the stub's size: disk 1 keeps a few KB for the archive.
    STUB_SIZE = program_size()
    SMALL_DISK = STUB_SIZE + 2416
    SMALL_DISK_K = (STUB_SIZE + 6144) // 1024

    def make_set(self, size, *options, files=None):
        src = self.path("src")
        os.makedirs(src, exist_ok=True)
        rnd = random.Random(3)
        files = files or {"a.bin": rnd.randbytes(150000), "b.txt": b"line\n" * 3000, "c/d.bin": rnd.randbytes(40000)}
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        z = self.path("in.zip")
        if os.path.exists(z):
            os.remove(z)
        run(["zip", "-q", "-r", "-X", "-0", z, "."], cwd=src, check=True)
        out = self.path("setup.exe")
        r = mksfx("-o", out, "--zip", z, "--span", size, *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        disks = []
        while os.path.isdir(self.path(f"setup.disk{len(disks) + 1}")):
            disks.append(self.path(f"setup.disk{len(disks) + 1}"))
        return out, disks, files

    def test_from_a_folder_by_relative_paths_checked_after_writing(self):
        # The check runs in a folder of its own: names given relative to the
        # caller's folder must still find the disks.
        src = self.path("tree")
        os.makedirs(os.path.join(src, "d"))
        with open(os.path.join(src, "d", "x.bin"), "wb") as f:
            f.write(random.Random(5).randbytes(2 * self.STUB_SIZE + 10000))  # three disks
        for options in ([], ["--exe-volumes"], ["--password", "pw"]):
            with self.subTest(options=options):
                for old in os.listdir(self.dir):
                    if old.startswith("rel."):
                        shutil.rmtree(self.path(old)) if os.path.isdir(self.path(old)) else os.remove(self.path(old))
                r = run([MKSFX, "-o", "rel.exe", "--span", str(self.SMALL_DISK), *options, "-C", "tree", "."],
                        cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"verified", r.stdout)
                self.assertTrue(os.path.isdir(self.path("rel.disk3")))
                # the summary names the program file that was written, and the disks
                disks = sum(1 for n in os.listdir(self.dir) if n.startswith("rel.disk") and not n.endswith(".label"))
                written = r.stdout.decode().split(": ")[0]
                self.assertEqual(written, os.path.join("rel.disk1", "rel.exe") + ", %d disks" % disks)
                self.assertTrue(os.path.isfile(self.path(written.split(",")[0])))
                r = run([MKSFX, "--verify", os.path.join("rel.disk1", "rel.exe")], cwd=self.dir)
                self.assertEqual(r.returncode, 0 if "--password" not in options else 2, r.stderr)

    def test_disks_labels_and_joined_archive(self):
        # size as text, volume name, bytes per disk
        for size, exe, limit in ((f"{self.SMALL_DISK_K}K", True, self.SMALL_DISK_K * 1024),
                                 (str(self.SMALL_DISK), False, self.SMALL_DISK)):
            with self.subTest(size=size, exe_volumes=exe):
                out, disks, files = self.make_set(size, *(["--exe-volumes"] if exe else []))
                self.assertFalse(os.path.exists(out))
                self.assertGreaterEqual(len(disks), 3)
                joined = b""
                for k, d in enumerate(disks, 1):
                    with open(d + ".label") as f:
                        self.assertEqual(f.read(), "PKBACK# %03d" % k)
                    names = sorted(os.listdir(d))
                    self.assertLessEqual(sum(os.path.getsize(os.path.join(d, n)) for n in names), limit)
                    if k == 1:
                        self.assertEqual(names, ["setup.exe"] if exe else ["setup.ZIP", "setup.exe"])
                    else:
                        self.assertEqual(names, ["setup.EXE" if exe else "setup.ZIP"])
                    volume = names[0] if exe or k > 1 else "setup.ZIP"
                    with open(os.path.join(d, volume), "rb") as f:
                        joined += f.read()
                rec = read_record(open(os.path.join(disks[0], "setup.exe"), "rb").read())[1]
                self.assertEqual(rec["StubFlags"] & 0x9000, 0x9000 if exe else 0x1000)
                whole = self.path("joined.zip")
                with open(whole, "wb") as f:
                    f.write(joined)
                t = run(["unzip", "-t", whole])
                self.assertEqual(t.returncode, 0, t.stdout)
                with zipfile.ZipFile(whole) as zf:
                    self.assertEqual({n: zf.read(n) for n in zf.namelist() if not n.endswith("/")}, files)
                v = mksfx("--verify", os.path.join(disks[0], "setup.exe"))
                self.assertEqual(v.returncode, 0, v.stderr)
                self.assertEqual(v.stdout, b"verified 3 files\n")
                shutil.rmtree(self.path("src"))
                for d in disks:
                    shutil.rmtree(d)
                    os.remove(d + ".label")

    def test_verify_reads_every_volume(self):
        out, disks, files = self.make_set(f"{self.SMALL_DISK_K}K", "--exe-volumes")
        volume = os.path.join(disks[1], "setup.EXE")
        with open(volume, "r+b") as f:
            f.seek(30000)
            b = f.read(1)
            f.seek(30000)
            f.write(bytes([b[0] ^ 0xFF]))
        v = mksfx("--verify", os.path.join(disks[0], "setup.exe"))
        self.assertEqual(v.returncode, 2)
        self.assertIn(b"Bad CRC", v.stderr)

    def test_refusals(self):
        z = self.path("one.zip")
        with zipfile.ZipFile(z, "w") as zf:
            zf.writestr("a.txt", "a")
        stub = os.path.getsize(os.environ["SFX_STUB"])
        disk = str(self.STUB_SIZE + 44000)
        for args, fragment in ((["--span", str(stub)], "too small: the stub and the payload header"),
                               (["--span", disk, "--folder", "x"], None)):
            r = mksfx("-o", self.path("s.exe"), "--zip", z, *args)
            if fragment:
                self.assertEqual(r.returncode, 2)
                self.assertIn(fragment, r.stderr.decode())
                self.assertFalse(os.path.exists(self.path("s.disk1")))
                self.assertEqual(sorted(os.listdir(self.dir)), ["one.zip"])
            else:
                self.assertEqual(r.returncode, 0, r.stderr)
        # disk 1's program file is also its ".EXE" volume
        r = mksfx("-o", self.path("s.zip"), "--zip", z, "--span", disk)
        self.assertEqual(r.returncode, 2)
        self.assertIn("needs an output named *.exe", r.stderr.decode())
        # a disk left from a larger set would be read as part of this one
        # (the set made above goes first: a set is written only into new
        # disk folders)
        shutil.rmtree(self.path("s.disk1"))
        os.remove(self.path("s.disk1.label"))
        os.makedirs(self.path("s.disk2"))
        r = mksfx("-o", self.path("s.exe"), "--zip", z, "--span", disk)
        self.assertEqual(r.returncode, 2)
        self.assertIn("s.disk2 of an earlier set is in the way", r.stderr.decode())
        for args in (["--span", "12Q"], ["--span", "0"], ["--exe-volumes"]):
            self.assertEqual(mksfx("-o", self.path("u.exe"), "--zip", z, *args).returncode, 1, args)


class Password(Workdir):
    """--password: every entry under the traditional encryption, which the
    peers accept with the password and refuse without it."""

    def test_peers_accept_the_password(self):
        src, files = self.made_by("zip-6", long_name=False)
        files = {k: v for k, v in files.items() if v is not None}
        exe = self.path("p.exe")
        pw_file, marked = self.path("pw.txt"), self.path("marked.txt")
        with open(pw_file, "w") as f:
            f.write("pa ss\n")
        # Notepad's byte-order mark is no part of the password
        with open(marked, "wb") as f:
            f.write(b"\xef\xbb\xbfpa ss\r\n")
        for option in (["--password", "pa ss"], ["--password-file", pw_file], ["--password-file", marked]):
            with self.subTest(option=option):
                r = mksfx("-o", exe, "--zip", src, *option)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read_record(open(exe, "rb").read())[1]["StubFlags"] & 0x100, 0x100)
                self.assertEqual(run(["unzip", "-t", "-P", "pa ss", exe]).returncode, 0)
                self.assertNotEqual(run(["unzip", "-t", "-P", "wrong", exe]).returncode, 0)
                self.assertEqual(run(["7zz", "t", "-ppa ss", exe]).returncode, 0)
                with zipfile.ZipFile(exe) as zf:
                    for info in zf.infolist():
                        if not info.is_dir():
                            self.assertTrue(info.flag_bits & 1, info.filename)
                            self.assertEqual(zf.read(info, pwd=b"pa ss"), files[info.filename])

    def test_encryption_headers_are_random(self):
        z = self.path("one.zip")
        with zipfile.ZipFile(z, "w") as zf:
            zf.writestr("a.txt", "same text")
        heads = set()
        for i in range(2):
            exe = self.path(f"r{i}.exe")
            self.assertEqual(mksfx("-o", exe, "--zip", z, "--password", "pw").returncode, 0)
            with zipfile.ZipFile(exe) as zf:
                info = zf.getinfo("a.txt")
            b = open(exe, "rb").read()
            start = info.header_offset + 30 + u16(b, info.header_offset + 26) + u16(b, info.header_offset + 28)
            heads.add(b[start:start + 12])
        self.assertEqual(len(heads), 2)

    def test_refusals(self):
        plain = self.path("plain.zip")
        with zipfile.ZipFile(plain, "w") as zf:
            zf.writestr("a.txt", "a")
        locked = self.path("locked.zip")
        run(["zip", "-q", "-P", "x", locked, "plain.zip"], cwd=self.dir, check=True)
        for src, pw, fragment in ((plain, "x" * 255, "at most 254"), (plain, "", "empty")):
            self.assert_refused(["--zip", src, "--password", pw], fragment, self.path("out.exe"))

    def test_an_encrypted_archive_is_not_encrypted_twice(self):
        # Its password only serves the check after writing.
        with zipfile.ZipFile(self.path("plain.zip"), "w") as zf:
            zf.writestr("a.txt", "a" * 300)
        locked = self.path("locked.zip")
        run(["zip", "-q", "-P", "x", locked, "plain.zip"], cwd=self.dir, check=True)
        exe = self.path("out.exe")
        r = mksfx("-o", exe, "--zip", locked, "--encrypted", "--password", "x")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"verified", r.stdout)
        with zipfile.ZipFile(locked) as a, zipfile.ZipFile(exe) as b:
            self.assertEqual(b.read("plain.zip", pwd=b"x"), a.read("plain.zip", pwd=b"x"))
            self.assertEqual(b.getinfo("plain.zip").compress_size, a.getinfo("plain.zip").compress_size)

    def test_an_encrypted_archive_asks_for_its_password(self):
        # The stub asks for a password only under the encrypted flag; an
        # archive with encrypted entries gets it whatever the options.
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "d"))
        with open(os.path.join(tree, "a.txt"), "wb") as f:
            f.write(b"secret " * 400)
        with open(os.path.join(tree, "d", "b.txt"), "wb") as f:
            f.write(b"b")
        zip_p = self.path("zip-P.zip")
        run(["zip", "-q", "-r", "-P", "pw", zip_p, "."], cwd=tree, check=True)
        sevenz = self.path("7zz.zip")
        run(["7zz", "a", "-tzip", "-ppw", "-mem=ZipCrypto", "-bd", "-bb0", sevenz, "."], cwd=tree, check=True)
        pw_file = self.path("pw.txt")
        with open(pw_file, "w") as f:
            f.write("pw\n")
        for src in (zip_p, sevenz):
            for opts in ([], ["--password-file", pw_file]):
                with self.subTest(src=os.path.basename(src), opts=opts[:1]):
                    exe = self.path("asks.exe")
                    r = mksfx("-o", exe, "--zip", src, *opts)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(read_record(open(exe, "rb").read())[1]["StubFlags"] & 0x100, 0x100)
                    r = mksfx("--verify", exe, "--password-file", pw_file)
                    self.assertEqual((r.returncode, r.stdout), (0, b"verified 2 files\n"), r.stderr)

    def test_verify_refuses_encrypted_entries_the_stub_never_asks_for(self):
        # A file made before the flag came from the archive: the check must
        # not give the password the stub would never ask for.
        locked = self.path("locked.zip")
        with open(self.path("a.txt"), "wb") as f:
            f.write(b"a" * 300)
        run(["zip", "-q", "-P", "x", locked, "a.txt"], cwd=self.dir, check=True)
        exe = self.path("out.exe")
        self.assertEqual(mksfx("-o", exe, "--zip", locked, "--password", "x").returncode, 0)
        b = bytearray(open(exe, "rb").read())
        pos, rec = read_record(bytes(b))
        struct.pack_into("<I", b, pos + 28, rec["StubFlags"] & ~0x100)
        # the integrity CRC over the front of the file, its own field zeroed
        struct.pack_into("<I", b, pos + 8, 0)
        struct.pack_into("<I", b, pos + 8, zlib.crc32(bytes(b[:rec["ZipStart"]])))
        old = self.path("old.exe")
        with open(old, "wb") as f:
            f.write(b)
        with open(self.path("pw"), "w") as f:
            f.write("x")
        r = mksfx("--verify", old, "--password-file", self.path("pw"))
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn(b"never asks for a password", r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1)

    def test_descriptor_archives_with_a_password(self):
        # Entries with data descriptors, plain (encrypted here) or encrypted
        # by their writer: the file checks and unzips with the password.
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "d"))
        with open(os.path.join(tree, "a.txt"), "wb") as f:
            f.write(b"descriptor " * 500)
        with open(os.path.join(tree, "d", "r.bin"), "wb") as f:
            f.write(random.Random(4).randbytes(5000))
        python_pipe_zip(self.path("python.zip"))
        run(["sh", "-c", 'zip -q -r -P pw - . > "$0"', self.path("zip-P.zip")], cwd=tree, check=True)
        run(["sh", "-c", '7zz a -tzip -ppw -mem=ZipCrypto -so -bd . > "$0"', self.path("7zz.zip")], cwd=tree, check=True)
        # our own output of an encrypted archive keeps the descriptors
        self.assertEqual(mksfx("-o", self.path("ours.exe"), "--zip", self.path("zip-P.zip"),
                               "--password", "pw").returncode, 0)
        with open(self.path("pw.txt"), "w") as f:
            f.write("pw\n")
        for name in ("python.zip", "zip-P.zip", "7zz.zip", "ours.exe"):
            with self.subTest(src=name):
                src = self.path(name)
                with open(src, "rb") as f:
                    entries = central_directory(f.read())[0]
                self.assertTrue(any(e[1] & 8 for e in entries), "the writer no longer makes descriptors")
                with zipfile.ZipFile(src) as z:
                    expected = {i.filename: z.read(i, pwd=b"pw") for i in z.infolist() if not i.is_dir()}
                exe = self.path("out-" + name + ".exe")
                r = mksfx("-o", exe, "--zip", src, "--password-file", self.path("pw.txt"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.endswith(b", verified\n"), r.stdout)
                r = mksfx("--verify", exe, "--password-file", self.path("pw.txt"))
                self.assertEqual(r.stdout, b"verified %d files\n" % len(expected), r.stderr)
                with zipfile.ZipFile(exe) as z:
                    self.assertEqual({i.filename: z.read(i, pwd=b"pw") for i in z.infolist() if not i.is_dir()},
                                     expected)
                out = self.path("x-" + name)
                self.assertEqual(run(["unzip", "-q", "-P", "pw", exe, "-d", out]).returncode, 0)

    def test_verify_command_lines(self):
        # FILE before or after the options; a missing password is named by
        # the option that gives it
        with zipfile.ZipFile(self.path("plain.zip"), "w") as zf:
            zf.writestr("a.txt", "a" * 300)
        exe, pw = "out.exe", "pw.txt"
        with open(self.path(pw), "w") as f:
            f.write("x\n")
        self.assertEqual(mksfx("-o", self.path(exe), "--zip", self.path("plain.zip"), "--password", "x").returncode, 0)
        cases = [
            (["--verify", exe, "--password-file", pw], 0, "verified 1 files"),
            (["--verify", "--password-file", pw, exe], 0, "verified 1 files"),
            (["--password-file", pw, "--verify", exe], 0, "verified 1 files"),
            ([exe, "--verify", "--codepage", "1252", "--password-file", pw], 0, "verified 1 files"),
            (["--password-file", pw, exe, "--verify"], 0, "verified 1 files"),
            (["--verify=" + exe, "--password-file=" + pw], 0, "verified 1 files"),
            (["--verify", exe], 2, "encrypted entries: give their password with --password-file FILE"),
            (["--verify", "--password-file", pw], 1, "--verify needs a FILE.exe"),
            (["--verify", "--password-file", pw, exe, exe], 1, 'takes one FILE.exe (unexpected argument "out.exe")'),
            (["--verify", exe, "--level", "3"], 1, "takes no other options"),
            (["--verify", exe, "-o", ""], 1, "takes no other options"),
        ]
        for args, code, fragment in cases:
            with self.subTest(args=args):
                r = run([MKSFX, *args], cwd=self.dir)
                out = (r.stdout + r.stderr).decode()
                self.assertEqual(r.returncode, code, out)
                self.assertIn(fragment, out)
                self.assertEqual(out.count("\n"), 1, out)


EXT_SIGNATURE = b"TRV\x03"


def extension_block(b):
    """The block after the payload header's fifth text, or None; read field
    by field, with where it starts and the header's end."""
    _, rec = read_record(b)
    header = b[rec["HeaderOffset"]:rec["ZipStart"]]
    at = 0
    for _ in range(5):
        at = header.index(b"\0", at) + 1
    block = header[at:]
    if not block:
        return None
    sig, length, version, options = block[:4], u16(block, 4), block[6], block[7]
    program, arguments, rest = block[8:].split(b"\0", 2)
    return dict(signature=sig, length=length, size=len(block), version=version, options=options,
                program=program, arguments=arguments, rest=rest, at=rec["HeaderOffset"] + at, rec=rec)


class Run(Workdir):
    """--run and --temp: the block after the header's fifth text, PROGRAM
    checked against the archive's files, and what is refused."""

    def tree(self):
        tree = self.path("tree")
        for name in ["sub/probe.exe", "my dir/set up.exe", "d\u00e9.exe", "readme.txt"]:
            p = os.path.join(tree, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(b"MZ" + name.encode())
        os.makedirs(os.path.join(tree, "emptydir"))
        return tree

    def test_block_fields(self):
        tree = self.tree()
        src = self.path("in.zip")
        cwd = os.getcwd()
        os.chdir(tree)
        try:
            run(["zip", "-q", "-r", src, "."], check=True)
        finally:
            os.chdir(cwd)
        cases = [
            # (--run text, --temp, stored program, stored arguments, options)
            ("sub/probe.exe", False, b"sub/probe.exe", b"", []),
            ("sub\\probe.exe  -x", True, b"sub/probe.exe", b"-x", []),
            # the entry's stored name, byte for byte, found case aside
            ("SUB/Probe.EXE /q", False, b"sub/probe.exe", b"/q", []),
            ('"my dir/set up.exe" /S "C:\\a b" \\x', True, b"my dir/set up.exe", b'/S "C:\\a b" \\x', []),
            # UTF-8 as the names, or the legacy page's bytes
            ("D\u00c9.exe caf\u00e9", False, "d\u00e9.exe".encode(), "caf\u00e9".encode(), []),
            ("d\u00e9.exe caf\u00e9", False, b"d\xe9.exe", b"caf\xe9", ["--codepage", "1252"]),
        ]
        for i, (text, temp, program, arguments, options) in enumerate(cases):
            for source in (["-C", tree, "."], ["--zip", src]):
                with self.subTest(run=text, temp=temp, source=source[0], options=options):
                    exe = self.path("r%d.exe" % i)
                    r = mksfx("-o", exe, "--run", text, *(["--temp"] if temp else []), *options, *source)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(exe, "rb") as f:
                        b = f.read()
                    x = extension_block(b)
                    self.assertEqual(x["signature"], EXT_SIGNATURE)
                    self.assertEqual((x["length"], x["size"], x["rest"]), (x["size"], 8 + len(program) + len(arguments) + 2, b""))
                    self.assertEqual((x["version"], x["options"]), (1, 1 if temp else 0))
                    self.assertEqual((x["program"], x["arguments"]), (program, arguments))
                    # inside the range of the integrity check
                    rec = x["rec"]
                    covered = bytearray(b[:rec["ZipStart"]])
                    pos = b.find(MAGIC)
                    covered[pos + 8:pos + 12] = bytes(4)
                    self.assertEqual(rec["IntegrityCrc"], zlib.crc32(bytes(covered)))
                    info = b[rec["HeaderOffset"]:rec["ZipStart"]].split(b"\0")[4].decode("cp1252").split()
                    self.assertIn("--run", info)
                    self.assertEqual("--temp" in info, temp)
        # Without --run there is no block: the header ends with the fifth text.
        exe = self.path("plain.exe")
        self.assertEqual(mksfx("-o", exe, "-C", tree, ".").returncode, 0)
        with open(exe, "rb") as f:
            self.assertIsNone(extension_block(f.read()))

    def test_refused(self):
        tree = self.tree()
        cases = [
            ("../sub/probe.exe", "component"),
            ("sub/../sub/probe.exe", "component"),
            ("./sub/probe.exe", "component"),
            ("/sub/probe.exe", "leading separator"),
            ("\\sub\\probe.exe", "leading separator"),
            ("C:sub/probe.exe", "without a drive"),
            ("C:\\x\\probe.exe", "without a drive"),
            ("sub//probe.exe", "empty path component"),
            ("sub/", "names a folder"),
            ("nul.exe", "device name"),
            ("sub/com1.txt", "device name"),
            ("sub/probe.exe.", "dot or a space"),
            ("sub/probe*.exe", "does not allow"),
            ("missing.exe", "is not a file of the archive"),
            ("emptydir", "is not a file of the archive"),
            ('"sub/probe.exe', "not closed"),
            ('"sub/probe.exe"x', "not followed by a blank"),
            ('sub/pro"be.exe', "a quote inside PROGRAM"),
            ("", "no PROGRAM"),
            ("   ", "no PROGRAM"),
            ("sub/probe.exe " + "a" * 512, "over the limit of 511"),
        ]
        for text, fragment in cases:
            with self.subTest(run=text):
                self.assert_refused(["--run", text, "-C", tree, "."], fragment, self.path("x.exe"))
        # an argument the legacy page cannot hold
        self.assert_refused(["--run", "sub/probe.exe \u2603", "--codepage", "1252", "-C", tree, "."], "cannot hold",
                            self.path("x.exe"))

    def test_usage(self):
        tree = self.tree()
        out = self.path("u.exe")
        for args in [["--temp"], ["--temp", "--folder", "C:\\x", "--run", "sub/probe.exe"], ["--run"]]:
            with self.subTest(args=args):
                r = mksfx("-o", out, "-C", tree, ".", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertFalse(os.path.exists(out))
        self.assertEqual(mksfx("-o", out, "--run", "sub/probe.exe", "-C", tree, ".").returncode, 0)
        r = mksfx("--verify", out, "--run", "sub/probe.exe")
        self.assertEqual(r.returncode, 1, r.stderr)
        r = mksfx("--help")
        for option in [b"--run 'PROGRAM [ARGS]'", b"--temp"]:
            self.assertIn(option, r.stdout)

    def test_verify_checks_the_program(self):
        # Hand-made files: a made file's program and arguments rewritten in a
        # block of the same size, the self-check mended. --verify refuses
        # what --run refuses, in the same words, and a name the stub would not
        # find by its stored bytes (its exit code 6).
        tree = self.tree()
        room = 40
        good = self.path("good.exe")
        r = mksfx("-o", good, "--run", "sub/probe.exe " + "a" * (room - len("sub/probe.exe")), "-C", tree, ".")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(good, "rb") as f:
            b = f.read()
        x = extension_block(b)
        pos, rec = read_record(b)

        def hand_made(program):
            arguments = "a" * (room - len(program))
            c = bytearray(b)
            c[x["at"] + 8:x["at"] + x["size"]] = program.encode() + b"\0" + arguments.encode() + b"\0"
            struct.pack_into("<I", c, pos + 8, 0)
            struct.pack_into("<I", c, pos + 8, zlib.crc32(bytes(c[:rec["ZipStart"]])))
            path = self.path("hand.exe")
            with open(path, "wb") as f:
                f.write(c)
            return path, program + " " + arguments

        cases = [
            ("sub/probe.exe", None),
            ("..\\sub\\probe.exe", "component"),
            ("C:x.exe", "without a drive"),
            ("C:\\sub\\probe.exe", "without a drive"),
            ("\\sub\\probe.exe", "leading separator"),
            ("/sub/probe.exe", "leading separator"),
            ("sub//probe.exe", "empty path component"),
            ("emptydir/", "names a folder"),
            ("sub/nul.exe", "device name"),
            ("missing.exe", "is not a file of the archive"),
            ("emptydir", "is not a file of the archive"),
            # --run finds these, case and separator aside, and writes the
            # stored name; the stub looks for the stored bytes themselves
            ("SUB/probe.exe", "is not a file of the archive"),
            ("sub\\probe.exe", "is not a file of the archive"),
        ]
        for program, fragment in cases:
            with self.subTest(program=program):
                path, text = hand_made(program)
                r = mksfx("--verify", path)
                err = r.stderr.decode()
                if fragment is None:
                    self.assertEqual(r.returncode, 0, err)
                    continue
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(fragment, err)
                self.assertEqual(err.count("\n"), 1, err)
                made = mksfx("-o", self.path("x.exe"), "--run", text, "-C", tree, ".")
                if made.returncode:
                    self.assertEqual(err, made.stderr.decode())

    def test_damaged_blocks_are_header_corrupt(self):
        # The engine reads the block as the stub does; without the integrity
        # check in the way, a damaged block is refused by its own checks.
        tree = self.tree()
        good = self.path("good.exe")
        r = mksfx("-o", good, "--no-integrity", "--run", "sub/probe.exe -x", "-C", tree, ".")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(good, "rb") as f:
            b = f.read()
        x = extension_block(b)
        at, size = x["at"], x["size"]

        def patched(changes):
            c = bytearray(b)
            for offset, value in changes:
                c[at + offset] = value
            return bytes(c)

        cases = [
            ("as written", b, None),
            ("version 2", patched([(6, 2)]), "header corrupt"),
            ("version 0", patched([(6, 0)]), "header corrupt"),
            ("an unknown option bit", patched([(7, 0x81)]), "header corrupt"),
            ("longer than the header", patched([(4, size + 1)]), "header corrupt"),
            ("cut inside the arguments", patched([(4, size - 1)]), "header corrupt"),
            ("cut inside its fields", patched([(4, 7)]), "header corrupt"),
            ("a text after the arguments", patched([(4, size - 3)]), "header corrupt"),
            # not the signature: ignored as before
            ("other bytes after the fifth text", patched([(3, 4)]), None),
        ]
        for label, data, fragment in cases:
            with self.subTest(label):
                path = self.path(label.replace(" ", "-") + ".exe")
                with open(path, "wb") as f:
                    f.write(data)
                r = mksfx("--verify", path)
                if fragment is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertEqual(r.returncode, 2, r.stdout)
                    self.assertIn(fragment.encode(), r.stderr)
        # With the integrity check, any change to the block is caught by it.
        signed = self.path("checked.exe")
        self.assertEqual(mksfx("-o", signed, "--run", "sub/probe.exe -x", "-C", tree, ".").returncode, 0)
        with open(signed, "rb") as f:
            c = bytearray(f.read())
        c[extension_block(bytes(c))["at"] + 9] ^= 0x01
        with open(signed, "wb") as f:
            f.write(c)
        r = mksfx("--verify", signed)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"header corrupt", r.stderr)


if __name__ == "__main__":
    unittest.main()
