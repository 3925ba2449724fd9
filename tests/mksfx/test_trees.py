"""mksfx over files and folders: trees in, names for Windows, reproducible
bytes, the check after writing, signed files and the user's interface."""

import os
import pty
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from test_mksfx import MKSFX, Workdir, central_directory, mksfx, read_record, run, u16, u32


def write_tree(root, files):
    """files: name -> bytes, or None for a folder; names are str (UTF-8 on
    disk) or bytes (taken as they are)."""
    for name, data in files.items():
        raw = name if isinstance(name, bytes) else name.encode()
        path = os.path.join(os.fsencode(root), *raw.split(b"/"))
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return root


def read_tree(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for d in dirs:
            tree[os.path.normpath(os.path.join(rel, d))] = None
        for n in files:
            with open(os.path.join(folder, n), "rb") as f:
                tree[os.path.normpath(os.path.join(rel, n))] = f.read()
    return tree


def stored_names(exe):
    with open(exe, "rb") as f:
        b = f.read()
    return [e[0] for e in central_directory(b)[0]]


def component_of(total, char="é"):
    """Path components of one character, joined by "/", making a name of
    `total` bytes in code page 1252 (where é is one byte, two in UTF-8, so
    each component stays within Linux's 255 bytes)."""
    parts, left = [], total
    while left > 0:
        n = min(120, left)
        if left - n == 1:  # never leave a lone "/" at the end
            n -= 2
        parts.append(char * n)
        left -= n + 1
    return "/".join(parts)


LONGEST = 256  # "C:\" + name + terminator is the longest Windows path


class Trees(Workdir):
    """Each tree made by `mksfx DIR`, checked natively (the default check,
    then --verify on its own) and read back by unzip."""

    CASES = {
        "empty folder": {"nothing/": None, "keep.txt": b"k"},
        "empty file": {"empty.txt": b""},
        "deep path": {"/".join("level%02d" % i for i in range(30)) + "/bottom.txt": b"deep\n"},
        "accented names": {"café/résumé.txt": b"bonjour\n", "Übung/naïve façade.txt": b"x" * 3000,
                           "smörgåsbord/": None},
        "name of 256 characters": {component_of(LONGEST - 2): b"at the limit\n"},
    }

    def test_trees(self):
        for label, files in self.CASES.items():
            with self.subTest(case=label):
                tree = write_tree(self.path(label.replace(" ", "_"), "t"), files)
                exe = self.path(label.replace(" ", "_") + ".exe")
                r = mksfx("-o", exe, tree)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"verified", r.stdout)
                r = mksfx("--verify", exe)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected_files = sum(1 for v in files.values() if v is not None)
                self.assertEqual(r.stdout.decode().strip(), "verified %d files" % expected_files)
                out = self.path(label.replace(" ", "_") + "-unzip")
                self.assertEqual(run(["unzip", "-q", exe, "-d", out]).returncode, 0)
                self.assertEqual(read_tree(out), {os.path.normpath("t/" + k): v for k, v in
                                                  read_tree(tree).items()} | {"t": None})

    def test_names_are_written_in_the_code_page(self):
        tree = write_tree(self.path("t"), {"café/résumé.txt": b"1", "€uro.txt": b"2"})
        for codepage, expected in (("1252", [b"t/", b"t/caf\xe9/", b"t/caf\xe9/r\xe9sum\xe9.txt", b"t/\x80uro.txt"]),
                                   ("858", [b"t/", b"t/caf\x82/", b"t/caf\x82/r\x82sum\x82.txt", b"t/\xd5uro.txt"])):
            with self.subTest(codepage=codepage):
                exe = self.path("cp%s.exe" % codepage)
                r = mksfx("-o", exe, "--codepage", codepage, tree)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(stored_names(exe), expected)
                r = mksfx("--verify", exe, "--codepage", codepage)
                self.assertEqual(r.returncode, 0, r.stderr)
                # readers that show UTF-8 get the names from the Unicode Path field
                listing = run(["7zz", "l", "-ba", exe]).stdout.decode()
                self.assertIn("t/café/résumé.txt", listing)
                self.assertIn("t/€uro.txt", listing)

    def test_double_byte_code_page(self):
        # 932: a trail byte may be 0x5C, the byte of "\\", which must not
        # split the name (ソ is 83 5C)
        tree = write_tree(self.path("t"), {"日本/ソフト.txt": "表示".encode()})
        exe = self.path("932.exe")
        r = mksfx("-o", exe, "--codepage", "932", tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("t/日本/ソフト.txt".encode("cp932"), stored_names(exe))
        self.assertIn(b"\x83\x5c", stored_names(exe)[-1])

    def test_names_relative_to_parent_or_to_C(self):
        src = write_tree(self.path("top", "src"), {"a.txt": b"a", "sub/b.txt": b"b"})
        exe = self.path("c.exe")
        self.assertEqual(mksfx("-o", exe, "-C", src, ".").returncode, 0)
        self.assertEqual(stored_names(exe), [b"a.txt", b"sub/", b"sub/b.txt"])
        self.assertEqual(mksfx("-o", exe, "-C", self.path("top"), "src/sub", "src/a.txt").returncode, 0)
        self.assertEqual(stored_names(exe), [b"src/a.txt", b"src/sub/", b"src/sub/b.txt"])
        self.assertEqual(mksfx("-o", exe, os.path.join(src, "sub"), os.path.join(src, "a.txt")).returncode, 0)
        self.assertEqual(stored_names(exe), [b"a.txt", b"sub/", b"sub/b.txt"])
        r = mksfx("-o", exe, "-C", src, "../src")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"..", r.stderr)

    def test_output_inside_the_tree_is_left_out(self):
        tree = write_tree(self.path("t"), {"a.txt": b"a"})
        exe = os.path.join(tree, "setup.exe")
        for _ in range(2):  # the second run finds the first one's file
            r = mksfx("-o", exe, "-C", tree, ".")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(stored_names(exe), [b"a.txt"])

    def test_levels_and_stored_where_deflate_does_not_pay(self):
        files = {"text.txt": b"the same words again " * 4000, "noise.bin": os.urandom(50000)}
        tree = write_tree(self.path("t"), files)
        sizes = {}
        for level in ("0", "1", "6", "12"):
            with self.subTest(level=level):
                exe = self.path("l%s.exe" % level)
                r = mksfx("-o", exe, "--level", level, tree)
                self.assertEqual(r.returncode, 0, r.stderr)
                methods = {e[0]: e[2] for e in central_directory(open(exe, "rb").read())[0]}
                self.assertEqual(methods[b"t/noise.bin"], 0)
                self.assertEqual(methods[b"t/text.txt"], 0 if level == "0" else 8)
                self.assertEqual(run(["7zz", "t", exe]).returncode, 0)
                sizes[level] = os.path.getsize(exe)
        self.assertLess(sizes["12"], sizes["1"])
        self.assertLess(sizes["1"], sizes["0"])

    def test_zip_names_converted(self):
        # (writer, options, name bytes expected in the .exe, bit 11): UTF-8
        # unless a legacy page is asked for
        tree = write_tree(self.path("t"), {"café/résumé.txt": b"bonjour"})
        infozip = self.path("infozip.zip")
        run(["zip", "-q", "-r", infozip, "."], cwd=tree, check=True)
        pyzip = self.path("python.zip")
        with zipfile.ZipFile(pyzip, "w") as z:  # sets bit 11
            z.writestr("café/résumé.txt", b"bonjour")
        dos437 = self.path("dos437.zip")
        with open(dos437, "wb") as f:
            f.write(raw_zip([(b"caf\x82.txt", b"bonjour")], made_by=0))
        ansi = self.path("ansi.zip")
        with open(ansi, "wb") as f:
            f.write(raw_zip([(b"caf\xe9.txt", b"bonjour")], made_by=0))
        legacy = ["--codepage", "1252"]
        cases = [
            (infozip, [], {"café/".encode(), "café/résumé.txt".encode()}, True),
            (pyzip, [], {"café/résumé.txt".encode()}, True),
            (dos437, [], {"café.txt".encode()}, True),
            (ansi, ["--zip-codepage", "1252"], {"café.txt".encode()}, True),
            (infozip, legacy, {b"caf\xe9/", b"caf\xe9/r\xe9sum\xe9.txt"}, False),
            (pyzip, legacy, {b"caf\xe9/r\xe9sum\xe9.txt"}, False),
            (dos437, legacy, {b"caf\xe9.txt"}, False),
            (ansi, ["--zip-codepage", "1252"] + legacy, {b"caf\xe9.txt"}, False),
        ]
        for i, (src, opts, names, utf8) in enumerate(cases):
            with self.subTest(src=os.path.basename(src), opts=opts):
                exe = self.path("%d.exe" % i)
                r = mksfx("-o", exe, "--zip", src, *opts)
                self.assertEqual(r.returncode, 0, r.stderr)
                stored = set(stored_names(exe))
                self.assertTrue(names <= stored, stored)
                for name, flags, *_ in central_directory(open(exe, "rb").read())[0]:
                    self.assertEqual(bool(flags & 0x800), utf8 and not name.isascii(), name)
        # an ANSI name read as IBM 437 has no form in 1252: refused, naming it
        self.assert_refused(["--zip", ansi] + legacy, "code page 1252 cannot hold", self.path("ansi-default.exe"))


def raw_zip(entries, made_by):
    """Stored entries with the name bytes as given and flag bit 11 clear."""
    import zlib
    local, central = b"", b""
    for name, data in entries:
        crc = zlib.crc32(data)
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                             len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by << 8 | 20, 10, 0, 0, 0, 0x21, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


class Encrypted(Workdir):
    """An encrypted --zip input is checked with the password from a file."""

    def test_password_file(self):
        tree = write_tree(self.path("t"), {"secret.txt": b"s" * 5000, "d/x.txt": b"x"})
        src = self.path("enc.zip")
        # zip's encryption headers are random: one wrong password in 256
        # passes the check byte and fails the CRC instead, so the archive
        # is made again until "guess" is refused at the check byte
        for _ in range(16):
            if os.path.exists(src):
                os.remove(src)
            run(["zip", "-q", "-r", "-P", "s3cret", src, "."], cwd=tree, check=True)
            with zipfile.ZipFile(src) as z:
                try:
                    z.open(next(i for i in z.infolist() if i.flag_bits & 1), pwd=b"guess").close()
                except RuntimeError:
                    break
        else:
            self.fail("16 archives let the wrong password pass the check byte")
        for name, password, code, fragment in (("right", "s3cret\n", 0, b"verified"),
                                              ("wrong", "guess\n", 2, b"Incorrect password"),
                                              ("none", None, 0, b"not verified")):
            with self.subTest(password=name):
                exe = self.path(name + ".exe")
                opts = ["--encrypted"]
                if password is not None:
                    with open(self.path(name + ".pw"), "w") as f:
                        f.write(password)
                    opts += ["--password-file", self.path(name + ".pw")]
                r = mksfx("-o", exe, "--zip", src, *opts)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(fragment, r.stdout + r.stderr)
                self.assertEqual(os.path.exists(exe), code == 0)


class NameRefusals(Workdir):
    """Names the stub could not write as meant: exit 2, one line naming the
    name, no file left."""

    CASES = [
        ("device name", {"con.txt": b"1"}, "device name"),
        ("device name folder", {"LPT1/x.txt": b"1"}, "device name"),
        # Windows takes con.anything as the device, whatever follows the dot
        ("device name, two extensions", {"con.tar.gz": b"1"}, 'name "t/con.tar.gz": has a device name'),
        ("device name, upper case", {"COM1.a.b": b"1"}, 'name "t/COM1.a.b": has a device name'),
        ("device folder, two extensions", {"x/aux.tar.gz/y.txt": b"1"}, 'name "t/x/aux.tar.gz/": has a device name'),
        ("device folder, blank before the dot", {"nul .a.b/y": b"1"}, 'name "t/nul .a.b/": has a device name'),
        ("trailing dot", {"name.": b"1"}, "ending in a dot or a space"),
        ("trailing space", {"name ": b"1"}, "ending in a dot or a space"),
        ("reserved character", {"what?.txt": b"1"}, "does not allow"),
        ("backslash", {"a\\b.txt": b"1"}, "does not allow"),
        ("case clash", {"Readme.txt": b"1", "README.TXT": b"2"}, "differs only in case"),
        ("accented case clash", {"Été/a": b"1", "été/b": b"2"}, "differs only in case"),
        ("not UTF-8", {b"caf\xe9.txt": b"1"}, "not valid UTF-8"),
        ("261 characters", {component_of(261 - 2): b"1"}, "is 261 characters"),
    ]

    def test_refusals(self):
        os.makedirs(self.path("out"))
        for label, files, fragment in self.CASES:
            with self.subTest(case=label):
                tree = write_tree(self.path(label.replace(" ", "_"), "t"), files)
                self.assert_refused([tree], fragment, self.path("out", label.replace(" ", "_") + ".exe"))

    def test_names_that_come_twice(self):
        # (arguments, fragment): the same input twice is no clash of case
        write_tree(self.path("in"), {"t/a.txt": b"1", "u/t/a.txt": b"2", "v/a": b"3", "w/a/": None})
        cases = [
            (["t", "t"], 'name "t/": the same input given twice (t, t)'),
            (["-C", "t", "a.txt", "./a.txt"], 'name "a.txt": the same input given twice'),
            (["t", "u/t"], 'name "t/": a duplicate name, of both t and u/t'),
            (["v/a", "w/a"], 'name "a/": a duplicate name, of both v/a and w/a'),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                out = self.path("in", "out.exe")
                before = sorted(os.listdir(self.path("in")))
                r = run([MKSFX, "-o", out, *args], cwd=self.path("in"))
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 2, err)
                self.assertIn(fragment, err)
                self.assertNotIn("case", err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(sorted(os.listdir(self.path("in"))), before)

    def test_inputs_that_cannot_be_read(self):
        # A link to nothing says it is one; no "./" crept into the path.
        write_tree(self.path("in"), {"d/ok.txt": b"1"})
        os.symlink("nowhere", self.path("in", "d", "dangling"))
        cases = [
            (["-C", "d", "."], "mksfx: d/dangling: a symbolic link to \"nowhere\", which does not exist\n"),
            (["d"], "mksfx: d/dangling: a symbolic link to \"nowhere\", which does not exist\n"),
            (["d/dangling"], "mksfx: d/dangling: a symbolic link to \"nowhere\", which does not exist\n"),
            (["-C", "missing", "."], "mksfx: missing: No such file or directory\n"),
            (["missing"], "mksfx: missing: No such file or directory\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run([MKSFX, "-o", "out.exe", *args], cwd=self.path("in"))
                self.assertEqual((r.returncode, r.stderr.decode()), (2, message))
                self.assertFalse(os.path.exists(self.path("in", "out.exe")))

    def test_name_no_folder_has_room_for(self):
        # In a legacy page, 257 to 260 bytes pass the stub's walk, but no
        # Windows path holds them: refused before writing, naming the limit,
        # from a tree or an archive; --no-verify writes them.
        os.makedirs(self.path("out"))
        for size in (257, 260):
            with self.subTest(size=size):
                # é is one byte in the code page, two on disk
                accented = write_tree(self.path("e%d" % size, "t"), {component_of(size - 2): b"1"})
                plain = write_tree(self.path("p%d" % size), {component_of(size, "x"): b"1"})
                archive = self.path("a%d.zip" % size)
                run(["zip", "-q", "-r", archive, "."], cwd=plain, check=True)
                for args in ([accented], ["-C", plain, "."], ["--zip", archive]):
                    self.assert_refused(args + ["--codepage", "1252"], "is %d bytes in code page 1252, and no Windows folder has room for a "
                                              "name over 256" % size, self.path("out", "x.exe"))
        tree = write_tree(self.path("t"), {component_of(260 - 2): b"1"})
        exe = self.path("out", "y.exe")
        r = mksfx("-o", exe, "--no-verify", "--codepage", "1252", tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(stored_names(exe)[-1]), 260)
        self.assertEqual(run(["unzip", "-t", exe]).returncode, 0)


class Reproducible(Workdir):
    FILES = {"a.txt": b"alpha " * 3000, "b/c.bin": os.urandom(20000), "b/d/": None, "é.txt": b"e"}

    def make(self, tree, name, *opts, env=None):
        exe = self.path(name)
        r = mksfx("-o", exe, *opts, tree, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exe, "rb") as f:
            return f.read()

    def test_same_inputs_same_bytes(self):
        tree = write_tree(self.path("one", "t"), self.FILES)
        first = self.make(tree, "1.exe")
        self.assertEqual(self.make(tree, "2.exe"), first)
        self.assertEqual(self.make(tree, "3.exe", "--threads", "1"), first)

    def test_source_date_epoch(self):
        tree = write_tree(self.path("one", "t"), self.FILES)
        copy = self.path("two", "t")
        shutil.copytree(tree, copy)  # other folder times, later file times
        for folder in (copy, os.path.join(copy, "b"), os.path.join(copy, "b", "d")):
            os.utime(folder, (1700000000, 1700000000))
        os.utime(os.path.join(tree, "a.txt"), (1600000000, 1600000000))
        # without the epoch the times differ, and so do the bytes
        self.assertNotEqual(self.make(tree, "x.exe"), self.make(copy, "y.exe"))
        env = dict(os.environ, SOURCE_DATE_EPOCH="1500000000")
        a = self.make(tree, "a.exe", env=env)
        b = self.make(copy, "b.exe", env=dict(env, TZ="Asia/Tokyo"))
        self.assertEqual(a, b)
        # 2017-07-14 02:40:00 UTC in DOS form, in every entry
        for name, *_ , offset in central_directory(a)[0]:
            self.assertEqual((u16(a, offset + 10), u16(a, offset + 12)), (2 << 11 | 40 << 5, 37 << 9 | 7 << 5 | 14), name)
        r = mksfx("-o", self.path("bad.exe"), tree, env=dict(os.environ, SOURCE_DATE_EPOCH="soon"))
        self.assertEqual(r.returncode, 1)


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "2", "-subj", "/CN=mksfx test signer"], check=True)
    return key, cert


def sign(unsigned, signed, key, cert):
    r = run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "test", "-in", unsigned, "-out", signed])
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)


class Signed(Workdir):
    """An Authenticode signature after the archive: --verify looks past it."""

    def test_verify_signed(self):
        tree = write_tree(self.path("t"), {"a.txt": b"signed " * 1000, "b/c.txt": b"c"})
        key, cert = make_certificate(self.dir)
        exe, signed = self.path("s.exe"), self.path("signed.exe")
        self.assertEqual(mksfx("-o", exe, "--for-signing", tree).returncode, 0)
        with open(exe, "rb") as f:
            self.assertEqual(read_record(f.read())[1]["StubFlags"] & 0x800, 0x800)
        sign(exe, signed, key, cert)
        self.assertGreater(os.path.getsize(signed), os.path.getsize(exe))
        r = mksfx("--verify", signed)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), b"verified 2 files")
        # signed without --for-signing: the self-check covers the PE headers
        # the signature changed, so the check refuses it and says what to do
        plain, plain_signed = self.path("p.exe"), self.path("p-signed.exe")
        self.assertEqual(mksfx("-o", plain, tree).returncode, 0)
        sign(plain, plain_signed, key, cert)
        r = mksfx("--verify", plain_signed)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"header corrupt", r.stderr)
        self.assertIn(b"signed, but was made without --for-signing", r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1)
        # without a self-check there is nothing the signature could break
        bare, bare_signed = self.path("n.exe"), self.path("n-signed.exe")
        self.assertEqual(mksfx("-o", bare, "--no-integrity", tree).returncode, 0)
        sign(bare, bare_signed, key, cert)
        r = mksfx("--verify", bare_signed)
        self.assertEqual(r.returncode, 0, r.stderr)
        # bytes after the archive that are not the certificate table
        with open(self.path("tail.exe"), "wb") as f:
            f.write(open(exe, "rb").read() + b"trailing bytes")
        self.assertEqual(mksfx("--verify", self.path("tail.exe")).returncode, 2)

    def test_damaged_signed_file(self):
        tree = write_tree(self.path("t"), {"a.txt": b"signed " * 1000})
        key, cert = make_certificate(self.dir)
        exe, signed = self.path("s.exe"), self.path("signed.exe")
        self.assertEqual(mksfx("-o", exe, "--for-signing", tree).returncode, 0)
        sign(exe, signed, key, cert)
        b = bytearray(open(signed, "rb").read())
        name, *_, offset = [e for e in central_directory(bytes(b))[0] if e[0] == b"t/a.txt"][0]
        b[offset + 30 + len(name) + 10] ^= 0x55
        with open(self.path("damaged.exe"), "wb") as f:
            f.write(b)
        r = mksfx("--verify", self.path("damaged.exe"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.count(b"\n"), 1)


class Interface(Workdir):
    def test_version_and_help(self):
        r = mksfx("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^mksfx \d+\.\d+\n$")
        r = mksfx("--help")
        for text in ("examples:", "-C DIR", "--level", "--codepage", "--zip-codepage", "--no-verify",
                     "--for-signing", "--quiet", "SOURCE_DATE_EPOCH", "IBM 437"):
            self.assertIn(text.encode(), r.stdout)

    def test_summary_progress_and_quiet(self):
        tree = write_tree(self.path("t"), {"a.txt": b"a" * 100000, "b.txt": b"b"})
        exe = self.path("s.exe")
        r = mksfx("-o", exe, tree)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"")  # no terminal: no progress
        self.assertRegex(r.stdout.decode(), r"^%s: 2 files, 0\.1 MB in, [\d.]+ MB out \([\d.]+%% of the input, "
                                            r"archive [\d.]+ MB\), verified\n$" % exe)
        on_tty = self.on_terminal(["-o", exe, tree])
        self.assertIn(b"2/2 files", on_tty)
        self.assertEqual(self.on_terminal(["-o", exe, "--quiet", tree]), b"")

    def on_terminal(self, args):
        """Everything mksfx writes when its output is a terminal."""
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(MKSFX, [MKSFX, *args])
        out = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(fd)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, out)
        return out

    def test_exit_codes(self):
        tree = write_tree(self.path("t"), {"a.txt": b"a"})
        zip_path = self.path("a.zip")
        run(["zip", "-q", "-r", zip_path, "."], cwd=tree, check=True)
        exe = self.path("e.exe")
        cases = [
            (["-o", exe, "--level", "13", tree], 1),
            (["-o", exe, "--codepage", "cp1252", tree], 1),
            (["-o", exe, "--zip", zip_path, tree], 1),
            (["-o", exe, "--zip", zip_path, "--level", "9"], 1),
            (["-o", exe], 1),
            (["-o", exe, self.path("missing")], 2),
            (["-o", exe, "--codepage", "99", tree], 2),
            (["-o", exe, "--title", "t" * 65, tree], 2),
        ]
        for args, code in cases:
            with self.subTest(args=args[2:]):
                r = mksfx(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                self.assertFalse(os.path.exists(exe))


if __name__ == "__main__":
    unittest.main()
