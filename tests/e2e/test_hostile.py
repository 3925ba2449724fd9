"""Archives built as an attacker would, byte by byte, through the engine under
Wine (engine_stub.exe), through the whole stub in automatic mode, and through
the native runner (build/host/sfxnative): no hang, no file the central
directory does not list, nothing made for a refused entry, no success that is
not one, and the same outcome on both systems."""
import os
import random
import shutil
import subprocess
import unittest
import zipfile
import datetime
import io
import struct
import zlib

import sfxtest
import zipbuild

ENGINE_STUB = os.path.join(sfxtest.WIN32_BUILD, "unit", "engine_stub.exe")
SFXNATIVE = os.path.join(sfxtest.HOST_BUILD, "sfxnative")

DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INVALID = "Invalid ZIP header.  Possible cause: file transfer error."
READ_DATA = r"^Error reading .*\.  Possible cause: bad disk or file transfer error\. <2>$"
OUT = "{out}"  # stands for the target folder as each system writes it


def bad_size(name, got, should):
    return (f"ZIP damaged: file {OUT}{name}: {got} bytes unzipped (should be {should}).  "
            "Possible cause: file transfer error.")


def bad_data(name):
    return f"ZIP damaged: file {OUT}{name}: bad compressed data.  Possible cause: file transfer error."


def cant_create(shown):
    return f"Can't create output file: {shown}"


def cant_create_folder(shown):
    return f'Could not create "{shown}" - unzip operation cancelled.'


def after():
    return zipbuild.Entry("after.txt", b"after")


def wrapping_folder():
    # 0xFFFFFFE0 added to the position comes back to the entry's own header
    e = zipbuild.Entry("d/", b"", method=0)
    e.compressed_size = 0xFFFFFFE0
    return zipbuild.build([e, after()])


def wrapping_file():
    e = zipbuild.Entry("a.txt", b"", method=0)
    e.compressed_size = 0xFFFFFFE0
    return zipbuild.build([e, after()])


def past_the_end():
    e = zipbuild.Entry("a.txt", b"x" * 10, method=0)
    e.compressed_size = 100000
    return zipbuild.build([e])


def hidden_entry(junk=False):
    """first.txt's Deflate stream ends early; inside its stated size a whole
    local header of hidden.txt follows, which no central directory lists."""
    first = zipbuild.Entry("first.txt", b"first " * 50)
    hidden = zipbuild.Entry("hidden.txt", b"not listed", method=0)
    tail = b"\x00junk bytes, no header" if junk else hidden.local_header() + hidden.payload
    first.payload += tail
    first.compressed_size = len(first.payload)
    return zipbuild.build([first, after()])


def zero_byte_read_ahead():
    """A stream and one zero byte after it, inside the entry's stated size,
    that the decoder has already taken: its end-of-block code (2 bits) is
    shorter than its longest code (3 bits), the width it looks up, and it
    ends a byte."""
    w = zipbuild.DeflateBits()
    w.put(1, 1)   # BFINAL
    w.put(2, 2)   # BTYPE: dynamic
    w.put(0, 5)   # HLIT: 257 literal/length codes
    w.put(0, 5)   # HDIST: 1 distance code
    w.put(15, 4)  # HCLEN: 19 code-length codes
    for symbol in (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15):
        w.put(4 if symbol < 16 else 0, 3)  # lengths 0..15 each a 4-bit code: length n is code n
    lengths = [0] * 258  # the literal/length codes, then the one distance code (none)
    lengths[ord("a")], lengths[256], lengths[ord("b")], lengths[ord("c")] = 1, 2, 3, 3
    for n in lengths:
        w.code(n, 4)
    for _ in range(6):
        w.code(0b0, 1)  # a, up to a byte boundary
    w.code(0b110, 3)    # b
    w.code(0b110, 3)    # b
    w.code(0b10, 2)     # end of block, the last bits of the byte
    assert w.count % 8 == 0
    e = zipbuild.Entry("t.txt", b"aaaaaabb")
    e.payload = bytes(w.bytes) + b"\0"
    e.compressed_size = len(e.payload)
    return zipbuild.build([e, after()])


def empty_output(stated):
    # a stored block of 0 bytes: decodes to nothing, CRC 0
    e = zipbuild.Entry("big.txt", b"")
    e.uncompressed_size = stated
    return zipbuild.build([e])


def stored_longer():
    e = zipbuild.Entry("s.txt", b"0123456789", method=0)
    e.uncompressed_size = 5
    return zipbuild.build([e])


def named(name, data=b"x"):
    return zipbuild.build([zipbuild.Entry(name, data)])


def zip64_placeholders(compressed=True, uncompressed=True):
    e = zipbuild.Entry("big.bin", b"zip64 data")
    real = (e.compressed_size, e.uncompressed_size)
    if compressed:
        e.compressed_size = 0xFFFFFFFF
    if uncompressed:
        e.uncompressed_size = 0xFFFFFFFF
    e.extra = struct.pack("<HHQQ", 1, 16, real[1], real[0])
    return zipbuild.build([e])


def doubled_separators():
    return zipbuild.build([zipbuild.Entry(n, n.encode()) for n in ("a//b.txt", "//x", "\\\\server\\share\\x")]
                          + [zipbuild.Entry("d//e//", b"", method=0), zipbuild.Entry("z", b"z")])


# Parts Windows would make as something else: a ":" names a stream of a
# file (or a drive), a trailing dot or space is trimmed. Refused where the
# part would be made, before anything of the entry is.
ALTERED = [
    ("a stream of a file", named(b"a.txt:hidden"), cant_create(OUT + "a.txt:hidden"), {}, {}),
    ("a stream of a file named like a drive", named(b"C:x.txt"), cant_create(OUT + "C:x.txt"), {}, {}),
    ("a drive and a backslash", named(b"C:\\x.txt"), cant_create_folder(OUT + "C:"), {}, {}),
    ("a drive and a slash", named(b"C:/x.txt"), cant_create_folder(OUT + "C:"), {}, {}),
    ("a folder entry with a colon", zipbuild.build([zipbuild.Entry("d/x:y/", b"", method=0), after()]),
     cant_create_folder(OUT + "d\\x:y"), {}, {}),
    ("two dots and a space", named(b".. /evil.txt"), cant_create_folder(OUT + ".. "), {}, {}),
    ("three dots", named(b".../evil.txt"), cant_create_folder(OUT + "..."), {}, {}),
    ("a folder ending in a dot and a space", named(b"a. /evil.txt"), cant_create_folder(OUT + "a. "), {}, {}),
    ("a folder ending in a dot", named(b"d/a./b.txt"), cant_create_folder(OUT + "d\\a."), {}, {}),
    ("a file ending in a dot", named(b"d/b."), cant_create(OUT + "d\\b."), {}, {}),
    ("a file ending in a space", named(b"b "), cant_create(OUT + "b "), {}, {}),
    ("a folder entry ending in a space", zipbuild.build([zipbuild.Entry("d /", b"", method=0), after()]),
     cant_create_folder(OUT + "d "), {}, {}),
]


# name, archive, message (None: a success), files the run leaves in the target,
# files already there before it
CASES = [
    ("wrapping folder size", wrapping_folder(), DAMAGED, {}, {}),
    ("wrapping file size, file there", wrapping_file(), DAMAGED, {"a.txt": b"old"}, {"a.txt": "old"}),
    ("data past the end", past_the_end(), READ_DATA, {}, {}),
    ("hidden local header", hidden_entry(), bad_data("first.txt"), {"first.txt": b"first " * 50}, {}),
    ("junk after the stream", hidden_entry(junk=True), bad_data("first.txt"), {"first.txt": b"first " * 50}, {}),
    ("a zero byte after the stream, read ahead", zero_byte_read_ahead(), bad_data("t.txt"), {"t.txt": b"aaaaaabb"},
     {}),
    ("0 bytes for 5000", empty_output(5000), bad_size("big.txt", 0, 5000), {"big.txt": b""}, {}),
    ("stored 10 for 5", stored_longer(), bad_size("s.txt", 10, 5), {"s.txt": b"0123456789"}, {}),
    ("empty name", named(b""), cant_create('""'), {}, {}),
    ("name begins with a zero byte", named(b"\0abc"), cant_create("\\0abc"), {}, {}),
    ("name cut by a zero byte", named(b"abc\0.txt"), cant_create("abc\\0.txt"), {}, {}),
    ("zip64 both sizes", zip64_placeholders(), INVALID, {}, {}),
    ("zip64 compressed size", zip64_placeholders(uncompressed=False), INVALID, {}, {}),
    ("zip64 uncompressed size", zip64_placeholders(compressed=False), INVALID, {}, {}),
    # ".." is refused as a part, even where the path would stay inside
    ("a parent part that stays inside", named(b"a/../b.txt"), cant_create("a/../b.txt"), {}, {}),
    ("a folder's parent part that stays inside", zipbuild.build([zipbuild.Entry("x/../y/", b"", method=0), after()]),
     'Could not create "x/../y/" - unzip operation cancelled.', {}, {}),
    # characters Windows takes in no file name: the native engine refuses
    # them too, where the output file is made
    ("a control character", named(b"a\x01b.txt"), cant_create(OUT + "a\x01b.txt"), {}, {}),
    ("a character reserved for patterns", named(b"a<b.txt"), cant_create(OUT + "a<b.txt"), {}, {}),
    *ALTERED,
    # a lone dot is no part: the same place on both systems
    ("a lone dot", named(b"d/./e.txt"), None, {"d": None, "d/e.txt": b"x"}, {}),
    ("doubled separators", doubled_separators(), None,
     {"a": None, "a/b.txt": b"a//b.txt", "x": b"//x", "server": None, "server/share": None,
      "server/share/x": b"\\\\server\\share\\x", "d": None, "d/e": None, "z": b"z"}, {}),
]


def folder(name):
    return zipbuild.Entry(name, b"", method=0)


# Entries that meet what the run made before them, which mksfx's check keeps
# in memory and must meet there as the run on disk does. name, entries, what
# the check says with overwrite off and on (RUN: it passes on the disk run's
# refusal, word for word).
RUN = "the run's refusal"
E = zipbuild.Entry
MEETINGS = [
    ("the same name twice", [E("a.txt", b"one"), E("a.txt", b"two")], RUN, "verified 1 files"),
    # Linux keeps both; mksfx refuses such names before it writes anything
    ("names that differ only in case", [E("A.txt", b"one"), E("a.txt", b"two")], "verified 2 files",
     "verified 2 files"),
    ("a file where a folder goes", [E("a", b"one"), E("a/b.txt", b"two")], RUN, RUN),
    ("a file where folders go", [E("a", b"one"), E("a/b/c.txt", b"two")], RUN, RUN),
    ("a folder where a file goes", [folder("a/"), E("a", b"two")], RUN, RUN),
    ("a folder entry over a file", [E("a", b"one"), folder("a/")], 'entry "a/": folder was not created',
     'entry "a/": folder was not created'),
    ("the temporary name taken", [E("~sfx0000.tmp", b"t"), E("a.txt", b"one"), E("a.txt", b"two")], RUN,
     "verified 2 files"),
    # Windows takes no part over 255 characters either
    ("a part over 255 bytes", [E("x" * 256, b"one")], RUN, RUN),
    ("a folder part over 255 bytes", [folder("x" * 256 + "/"), after()], RUN, RUN),
    ("the target folder itself", [folder("./"), E("a", b"1")], "verified 1 files", "verified 1 files"),
    ("folders on the way made once", [E("d/e/f.txt", b"f"), folder("d/"), folder("d/e/"), E("d/g.txt", b"g")],
     "verified 2 files", "verified 2 files"),
]


def lucky_wrong_password(archive, name):
    """A wrong password whose check byte fits the entry's encryption header,
    as one in 256 do, by python's zipfile (which checks that byte only)."""
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for i in range(20000):
            try:
                z.open(name, pwd=b"wrong%d" % i).close()
            except RuntimeError:
                continue
            return "wrong%d" % i
    raise AssertionError("no wrong password passes the check")


def encrypted(tc, data):
    path = sfxtest.make_zip(tc.path("encrypted.zip"), {"a.txt": data}, tool="zip", method="store", password="right")
    with open(path, "rb") as f:
        return f.read()


def bad_crc(name, data):
    e = zipbuild.Entry(name, data)
    e.crc ^= 1
    return e


GOOD = {"a.txt": b"good"}
# An existing file is replaced only by data that checked out. name, the
# archive (made in the test's folder), password, message, files after the
# run, files before it; overwrite mode on.
REPLACING = [
    ("bad CRC", lambda tc: zipbuild.build([bad_crc("a.txt", b"new")]), None,
     "^ZIP damaged: file {out}a.txt: Bad CRC ", GOOD, GOOD),
    ("wrong password that passes the check", lambda tc: encrypted(tc, b"new data"), lucky_wrong_password,
     "^ZIP damaged: file {out}a.txt: Bad CRC ", GOOD, GOOD),
    ("unsupported method", lambda tc: zipbuild.build([zipbuild.Entry("a.txt", b"BZh9", method=12)]), None,
     "Unsupported compression method", GOOD, GOOD),
    ("second entry damaged", lambda tc: zipbuild.build([zipbuild.Entry("b.txt", b"new b"), bad_crc("a.txt", b"x")]),
     None, "^ZIP damaged: file {out}a.txt: Bad CRC ", {"a.txt": b"good", "b.txt": b"new b"}, {**GOOD, "b.txt": "b"}),
    ("right password", lambda tc: encrypted(tc, b"new data"), lambda archive, name: "right", None,
     {"a.txt": b"new data"}, GOOD),
    ("good entry", lambda tc: zipbuild.build([zipbuild.Entry("a.txt", b"new")]), None, None, {"a.txt": b"new"}, GOOD),
]


def check_replacing(test, expected, actual, out_text):
    if expected is None or not expected.startswith("^"):
        test.assertEqual(actual, expected)
    else:
        test.assertTrue(actual.startswith(expected[1:].replace("{out}", out_text + "\\")), actual)


def check_new_time(test, archive, folder):
    # the entry's time, on the file that now has the name
    y, mo, d, h, mi, sec = zipfile.ZipFile(io.BytesIO(archive)).getinfo("a.txt").date_time
    when = datetime.datetime(y, mo, d, h, mi, sec).timestamp()
    test.assertAlmostEqual(os.stat(os.path.join(folder, "a.txt")).st_mtime, when, delta=1)


def check_message(test, expected, actual, out_text, sep):
    if expected is None:
        test.assertEqual(actual, None)
    elif expected.startswith("^"):
        test.assertRegex(actual, expected)
    else:
        test.assertEqual(actual, expected.replace(OUT, out_text + sep))


class HostileCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.out = self.path("out")

    def prepare(self, before):
        shutil.rmtree(self.out, ignore_errors=True)
        if before:
            sfxtest.write_tree(self.out, before)

    def tree(self):
        return sfxtest.read_tree(self.out) if os.path.exists(self.out) else {}

    def raw(self, archive, stub, name="hostile.exe", **kw):
        exe = self.path(name)
        with open(stub, "rb") as f:
            data = zipbuild.raw_sfx(f.read(), archive, **kw)
        with open(exe, "wb") as f:
            f.write(data)
        return exe


class Native(HostileCase):
    """The native runner, as mksfx --verify and the fuzzers run the engine."""

    def native(self, exe, answers="", options=()):
        args = [sfxtest.require(SFXNATIVE, "sfxnative"), *options, exe, self.out] + ([answers] if answers else [])
        r = subprocess.run(args, capture_output=True, text=True, timeout=60)
        if r.returncode == 0:
            return None
        prefix = "sfxnative: run ended with "
        line = r.stderr.rstrip("\n").splitlines()[-1]  # a name may end in a space
        self.assertTrue(line.startswith(prefix), r.stderr)
        return line.split(": ", 2)[2] if line.count(": ") >= 2 else ""

    def test_table(self):
        for name, archive, message, tree, before in CASES:
            with self.subTest(name):
                self.prepare(before)
                # overwrite off: a prompt would be answered No
                exe = self.raw(archive, sfxtest.stub_path())
                # the engine writes its paths with backslashes on both systems
                check_message(self, message, self.native(exe, "no,no,no"), self.out.replace("/", "\\"), "\\")
                self.assertEqual(self.tree(), tree)

    def test_replacing(self):
        for name, make, password, message, tree, before in REPLACING:
            with self.subTest(name):
                self.prepare(before)
                archive = make(self)
                exe = self.raw(archive, sfxtest.stub_path(), flags=0x2)
                options = ["--password", password(archive, "a.txt")] if password else []
                check_replacing(self, message, self.native(exe, options=options), self.out.replace("/", "\\"))
                self.assertEqual(self.tree(), tree)
                if message is None:
                    check_new_time(self, archive, self.out)

    def made(self, exe, memory):
        """The run's last line (None after a success) and what it made, each
        file as its size and CRC: on disk, or as --memory lists it."""
        self.prepare({})
        os.makedirs(self.out)
        args = [sfxtest.require(SFXNATIVE, "sfxnative"), *(["--memory"] if memory else []), exe, "."]
        r = subprocess.run(args, cwd=self.out, capture_output=True, text=True, timeout=60)
        ended = r.stderr.rstrip("\n").splitlines()[-1] if r.returncode else None
        if not memory:
            return ended, {k: None if v is None else (len(v), zlib.crc32(v)) for k, v in self.tree().items()}
        self.assertEqual(os.listdir(self.out), [])
        made = {}
        for line in r.stdout.splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "folder":
                made[rest] = None
            elif kind == "file":
                name, size, crc = rest.rsplit(" ", 2)
                made[name] = (int(size), int(crc, 16))
        return ended, made

    def test_in_memory_the_engine_meets_what_it_meets_on_disk(self):
        archives = [(n, a) for n, a, _, _, before in CASES if not before]
        archives += [(n, zipbuild.build(entries)) for n, entries, *_ in MEETINGS]
        for name, archive in archives:
            for flags in (0, 0x2):
                with self.subTest(name, overwrite=bool(flags)):
                    exe = self.raw(archive, sfxtest.stub_path(), flags=flags)
                    self.assertEqual(self.made(exe, memory=True), self.made(exe, memory=False))

    def test_the_check_refuses_what_the_run_on_disk_refuses(self):
        mksfx = sfxtest.mksfx_path()
        for name, entries, *checks in MEETINGS:
            for flags, check in zip((0, 0x2), checks):
                with self.subTest(name, overwrite=bool(flags)):
                    exe = self.raw(zipbuild.build(entries), sfxtest.stub_path(), flags=flags)
                    ended, _ = self.made(exe, memory=False)
                    r = subprocess.run([mksfx, "--verify", exe], capture_output=True, text=True, timeout=60)
                    if check is RUN:
                        self.assertIsNotNone(ended)
                        refusal = ended.removeprefix("sfxnative: run ended with ")
                        self.assertEqual(r.stderr, f"mksfx: the run failed with result {refusal}\n")
                    else:
                        self.assertIsNone(ended)
                        self.assertIn(check, r.stdout + r.stderr)

    def test_mksfx_refuses_altered_parts_and_a_hand_made_file_fails_its_check(self):
        mksfx = sfxtest.mksfx_path()
        for name, archive, message, _, _ in ALTERED:
            with self.subTest(name):
                with open(self.path("altered.zip"), "wb") as f:
                    f.write(archive)
                made = self.path("made.exe")
                r = subprocess.run([mksfx, "-o", made, "--zip", self.path("altered.zip")], capture_output=True,
                                   text=True, timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                stored = zipfile.ZipFile(io.BytesIO(archive)).namelist()[0]
                self.assertIn(f'"{stored}": ', r.stderr)
                self.assertFalse(os.path.exists(made))
                # the check refuses a drive in front itself, and runs the engine
                # on the rest, in a folder of its own (".\\")
                exe = self.raw(archive, sfxtest.stub_path())
                r = subprocess.run([mksfx, "--verify", exe], capture_output=True, text=True, timeout=60)
                self.assertNotEqual(r.returncode, 0, r.stdout)
                ran = "the run failed with result 2: " + message.replace(OUT, ".\\")
                self.assertTrue(ran in r.stderr or f'"{stored}": absolute name' in r.stderr, r.stderr)

    def test_random_deflate_payloads_claiming_5000_bytes_never_succeed(self):
        rng = random.Random(9)
        successes = []
        for i in range(300):
            e = zipbuild.Entry("r.bin", b"")
            e.payload = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
            e.compressed_size = len(e.payload)
            e.uncompressed_size = 5000
            e.crc = 0
            exe = self.raw(zipbuild.build([e]), sfxtest.stub_path(), name="r.exe")
            self.prepare({})
            if self.native(exe) is None:
                successes.append(e.payload.hex())
        self.assertEqual(successes, [])

    def test_the_read_ahead_stream_is_whole_before_its_zero_byte(self):
        # the control: zlib decodes the data and leaves exactly that byte over
        e = zipfile.ZipFile(io.BytesIO(zero_byte_read_ahead())).infolist()[0]
        raw = zero_byte_read_ahead()[30 + len("t.txt"):][:e.compress_size]
        d = zlib.decompressobj(-15)
        self.assertEqual(d.decompress(raw), b"aaaaaabb")
        self.assertEqual((d.eof, d.unused_data), (True, b"\0"))

    def test_the_listing_shows_only_the_first_entry(self):
        # what makes the hidden entry hidden: the readers see one file
        names = zipfile.ZipFile(io.BytesIO(hidden_entry())).namelist()
        self.assertEqual(names, ["first.txt", "after.txt"])


class UnderWine(HostileCase):
    """The engine on the real Win32 API: the same table, the same outcome."""

    def test_table(self):
        for name, archive, message, tree, before in CASES:
            with self.subTest(name):
                self.prepare(before)
                exe = self.raw(archive, ENGINE_STUB)
                steps = [] if message is None else ["box:ok"]
                r = self.drive(exe, [*steps, f"exit:{0 if message is None else 2}"],
                               args=sfxtest.winpath(self.out))
                self.assertEqual(len(r.boxes), len(steps), r.describe())
                if message is not None:
                    check_message(self, message, r.boxes[0].text, sfxtest.winpath(self.out), "\\")
                self.assertEqual(self.tree(), tree)


    def test_replacing(self):
        for name, make, password, message, tree, before in REPLACING:
            with self.subTest(name):
                self.prepare(before)
                archive = make(self)
                exe = self.raw(archive, ENGINE_STUB, flags=0x2)
                steps = [] if message is None else ["box:ok"]
                extra = f" --password={password(archive, 'a.txt')}" if password else ""
                r = self.drive(exe, [*steps, f"exit:{0 if message is None else 2}"],
                               args=sfxtest.winpath(self.out) + extra)
                self.assertEqual(len(r.boxes), len(steps), r.describe())
                check_replacing(self, message, r.boxes[0].text if steps else None, sfxtest.winpath(self.out))
                self.assertEqual(self.tree(), tree)
                if message is None:
                    check_new_time(self, archive, self.out)
                    # the attributes of a file made new (archive only), not of a temporary one
                    shown = sfxtest.wine_run("attrib", sfxtest.winpath(os.path.join(self.out, "a.txt"))).stdout
                    self.assertEqual(shown.split(b"Z:")[0].split(), [b"A"])


class WholeStub(HostileCase):
    """The product itself, unattended: the hang, the empty name and the
    doubled separators through its dialog, and its exit codes."""

    def auto(self, archive, steps, exit_code, overwrite=False):
        exe = self.raw(archive, sfxtest.stub_path(), flags=0x2 if overwrite else 0)
        return self.drive(exe, [*steps, f"exit:{exit_code}"], args=f"-AUTO {sfxtest.winpath(self.out)}")

    def test_refused_archives_end_with_their_message_and_code_2(self):
        for name in ("wrapping folder size", "wrapping file size, file there", "empty name",
                     "name begins with a zero byte", "a stream of a file", "a drive and a backslash",
                     "two dots and a space", "a folder ending in a dot", "a file ending in a space"):
            _, archive, message, tree, before = next(c for c in CASES if c[0] == name)
            with self.subTest(name):
                self.prepare(before)
                r = self.auto(archive, ["box:ok"], 2)
                self.assertEqual(len(r.boxes), 1, r.describe())
                check_message(self, message, r.boxes[0].text, sfxtest.winpath(self.out), "\\")
                self.assertEqual(self.tree(), tree)

    def test_doubled_separators_land_inside_once(self):
        _, archive, _, tree, _ = next(c for c in CASES if c[0] == "doubled separators")
        self.prepare({})
        r = self.auto(archive, [], 0, overwrite=True)
        self.assertEqual(r.boxes, [])
        self.assertEqual(self.tree(), tree)

    def test_exit_codes(self):
        two = zipbuild.build([zipbuild.Entry("a.txt", b"new a"), zipbuild.Entry("b.txt", b"new b")])
        bad_crc = zipbuild.Entry("c.txt", b"some data")
        bad_crc.crc ^= 1
        cases = [  # archive, files before, answers, exit code
            (two, {}, [], 0),
            (two, {"a.txt": "old", "b.txt": "old"}, ["box:yes", "box:yes"], 0),
            (two, {"a.txt": "old"}, ["box:no"], 4),
            (two, {"a.txt": "old"}, ["box:cancel"], 3),
            (zipbuild.build([bad_crc]), {}, ["box:ok"], 2),
            (wrapping_file(), {}, ["box:ok"], 2),
        ]
        for archive, before, answers, code in cases:
            with self.subTest(answers=answers, code=code):
                self.prepare(before)
                self.auto(archive, answers, code)

    def test_refusal_at_start_up(self):
        exe = self.raw(zipbuild.build([zipbuild.Entry("a.txt", b"a")]), sfxtest.stub_path())
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        data[data.index(b"zipbuild\0")] ^= 0x20  # a header text changed: the integrity check fails
        with open(exe, "wb") as f:
            f.write(data)
        for args, code in [(f"-AUTO {sfxtest.winpath(self.out)}", 5), ("", 0)]:
            with self.subTest(args=args):
                r = self.drive(exe, ["box:ok", f"exit:{code}"], args=args)
                self.assertEqual(r.boxes[0].text, "Tavrel Self-Extractor header corrupt.  Possible cause:  "
                                                  "bad disk or file transfer error")
                self.assertFalse(os.path.exists(self.out))

    def test_interactive_ends_stay_0(self):
        self.prepare({})
        exe = self.raw(wrapping_file(), sfxtest.stub_path())
        self.drive(exe, ["dialog", f"set:106={sfxtest.winpath(self.out)}", "click:1", "box:ok", "exit:0"])


if __name__ == "__main__":
    unittest.main()
