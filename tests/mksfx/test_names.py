"""Names for Windows: UTF-8 under flag bit 11 from folders and from every
writer's archive, listed exactly by unzip, 7zz, bsdtar and python's
zipfile and by the native check; the legacy page with --codepage; the
names Windows itself refuses; the password as UTF-8."""

import os
import subprocess
import unicodedata
import unittest
import zipfile

from name_table import LONG, NAMES
from test_mksfx import Workdir, mksfx, run, u16
from test_trees import write_tree

UNICODE_PATH = 0x7075
UTF8_FLAG = 0x800


def entries(exe):
    """(name, flags, version made by, local extra ids, central extra ids)
    per central directory entry."""
    with open(exe, "rb") as f:
        b = f.read()
    end = b.rfind(b"PK\x05\x06")
    count, p = u16(b, end + 10), int.from_bytes(b[end + 16:end + 20], "little")
    out = []
    for _ in range(count):
        nlen, xlen, clen = u16(b, p + 28), u16(b, p + 30), u16(b, p + 32)
        local = int.from_bytes(b[p + 42:p + 46], "little")
        lnlen, lxlen = u16(b, local + 26), u16(b, local + 28)
        out.append((b[p + 46:p + 46 + nlen], u16(b, p + 8), u16(b, p + 4),
                    extra_ids(b[local + 30 + lnlen:local + 30 + lnlen + lxlen]),
                    extra_ids(b[p + 46 + nlen:p + 46 + nlen + xlen])))
        p += 46 + nlen + xlen + clen
    return out


def extra_ids(x):
    ids, p = [], 0
    while p + 4 <= len(x):
        ids.append(u16(x, p))
        p += 4 + u16(x, p + 2)
    return ids


def expected_names(files, top=""):
    """Every entry name a writer makes of files: the files and the folders
    on the way, folders with their "/"."""
    names = set()
    for name in files:
        parts = name.split("/")
        for i in range(1, len(parts)):
            names.add(top + "/".join(parts[:i]) + "/")
        names.add(top + name)
    return names


UTF8_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def listed(exe):
    """The names each peer lists, folders with "/"."""
    lists = {}
    r = run(["unzip", "-Z1", exe], env=UTF8_ENV)
    lists["unzip"] = set(r.stdout.decode().splitlines())
    r = run(["7zz", "l", "-slt", "-ba", exe], env=UTF8_ENV)
    names, attrs = [], []
    for line in r.stdout.decode().splitlines():
        if line.startswith("Path = "):
            names.append(line[7:])
        elif line.startswith("Folder = "):
            attrs.append(line[9:] == "+")
    lists["7zz"] = {n + "/" if folder else n for n, folder in zip(names, attrs)}
    r = run(["bsdtar", "tf", exe], env=UTF8_ENV)
    lists["bsdtar"] = set(r.stdout.decode().splitlines())
    with zipfile.ZipFile(exe) as z:
        lists["python"] = {i.filename for i in z.infolist()}
    return lists


def zip_with(tool, src, out):
    """src's contents zipped by a real writer, in a UTF-8 locale."""
    top = sorted(os.listdir(src))
    cmd = {
        "zip": ["zip", "-q", "-r", "-X", out, *top],
        "7zz": ["7zz", "a", "-tzip", "-bd", "-bb0", out, *top],
        "bsdtar": ["bsdtar", "--format", "zip", "-cf", out, *top],
    }.get(tool)
    if cmd:
        subprocess.run(cmd, cwd=src, env=UTF8_ENV, check=True, capture_output=True)
        return out
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in sorted(os.walk(src)):
            rel = os.path.relpath(folder, src)
            if rel != ".":
                z.writestr(rel + "/", b"")
            for n in sorted(files):
                z.write(os.path.join(folder, n), os.path.normpath(os.path.join(rel, n)))
    return out


SOURCES = ("folder", "zip", "7zz", "bsdtar", "python")


class UnicodeNames(Workdir):
    def make(self, source, files=NAMES, *options):
        """A self-extractor of files from a folder or through one writer's
        archive, checked after writing; its names are those of files."""
        src = write_tree(self.path(source, "src"), files)
        exe = self.path(source + ".exe")
        if source == "folder":
            r = mksfx("-o", exe, "-C", src, ".", *options)
        else:
            r = mksfx("-o", exe, "--zip", zip_with(source, src, self.path(source + ".zip")), *options)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return exe

    def test_names_are_utf8_under_bit_11_and_every_peer_lists_them(self):
        expected = expected_names(NAMES)
        for source in SOURCES:
            with self.subTest(source=source):
                exe = self.make(source)
                made = entries(exe)
                self.assertEqual({n.decode() for n, *_ in made}, expected)
                for name, flags, made_by, local_ids, central_ids in made:
                    ascii_name = name.isascii()
                    self.assertEqual(bool(flags & UTF8_FLAG), not ascii_name, name)
                    # a bit-11 name needs no Unicode Path field, and a stale
                    # one of the input would no longer match
                    self.assertNotIn(UNICODE_PATH, local_ids + central_ids, name)
                    # Info-ZIP's unzip takes an MS-DOS host's name for OEM text
                    if not ascii_name:
                        self.assertNotEqual(made_by >> 8, 0, name)
                for peer, names in listed(exe).items():
                    # libarchive turns every UTF-8 name it reads into NFC: the
                    # decomposed name is listed composed, as its twin
                    want = {unicodedata.normalize("NFC", n) for n in expected} if peer == "bsdtar" else expected
                    self.assertEqual(names, want, peer)
                r = mksfx("--verify", exe)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(r.stdout.decode().strip(), "verified %d files" % len(NAMES))

    def test_legacy_code_page_on_request(self):
        # --codepage 1252: the bytes of that page, no bit 11, and the UTF-8
        # form in a Unicode Path field for the readers that show it
        files = {"café/résumé.txt": b"1", "€uro.txt": b"2", "plain.txt": b"3"}
        for source in ("folder", "zip"):
            with self.subTest(source=source):
                exe = self.make(source, files, "--codepage", "1252")
                made = {n: (flags, central_ids) for n, flags, _, _, central_ids in entries(exe)}
                self.assertEqual(set(made), {"café/".encode("cp1252"), "café/résumé.txt".encode("cp1252"),
                                             "€uro.txt".encode("cp1252"), b"plain.txt"})
                for name, (flags, ids) in made.items():
                    self.assertFalse(flags & UTF8_FLAG, name)
                    self.assertEqual(UNICODE_PATH in ids, not name.isascii(), name)
                lists = listed(exe)
                for peer in ("unzip", "7zz"):
                    self.assertEqual(lists[peer], expected_names(files), peer)
        # a name the page cannot hold is refused there, as before
        tree = write_tree(self.path("cjk"), {"日本.txt": b"1"})
        self.assert_refused(["--codepage", "1252", tree], 'name "cjk/日本.txt": has characters that code page 1252 '
                                                          "cannot hold", self.path("cjk.exe"))


class WindowsRefusals(Workdir):
    """What Windows itself refuses: exit 2, one line naming the entry, no
    output. Each case beside a control that passes."""

    CASES = [
        # (label, files, fragment)
        ("case clash", {"É.txt": b"1", "é.txt": b"2"}, 'name "t/é.txt": differs only in case from "t/É.txt"'),
        ("case clash of folders", {"Ärger/a": b"1", "ärger/b": b"2"}, 'differs only in case from "t/Ärger/"'),
        ("case clash in Cyrillic", {"Дом.txt": b"1", "дом.txt": b"2"}, 'differs only in case from "t/Дом.txt"'),
        ("device name", {"CON.txt": b"1"}, 'name "t/CON.txt": has a device name'),
        ("device name folder", {"lpt1/x.txt": b"1"}, 'name "t/lpt1/": has a device name'),
        ("trailing dot", {"naïve.": b"1"}, 'name "t/naïve.": has a name ending in a dot or a space'),
        ("trailing space", {"日本 ": b"1"}, 'name "t/日本 ": has a name ending in a dot or a space'),
        ("reserved character", {"Ж?.txt": b"1"}, 'name "t/Ж?.txt": has a character Windows does not allow'),
        ("over 256 UTF-16 characters", {"ж" * 120 + "/" + "ж" * 120 + "/" + "ж" * 13: b"1"},
         "is 257 characters, and no Windows folder has room for a name over 256"),
        # 133 code points, but two UTF-16 units for each emoji
        ("over 256 past the basic plane", {"🎉" * 43 + "/" + "🎉" * 43 + "/" + "🎉" * 43: b"1"},
         "is 262 characters, and no Windows folder has room"),
        # every control character, the last one too
        *((f"control character {c:#04x}", {f"a{chr(c)}b.txt": b"1"},
           f'name "t/a\\x{c:02x}b.txt": has a control character') for c in range(0x01, 0x20)),
    ]
    # Names Windows keeps apart: no simple upper case joins them.
    ACCEPTED = [
        ("sharp s", {"straße.txt": b"1", "STRASSE.TXT": b"2"}),
        ("decomposed and composed", {unicodedata.normalize("NFD", "é.txt"): b"1", "é.txt": b"2"}),
        ("256 UTF-16 characters", {"ж" * 120 + "/" + "ж" * 120 + "/" + "ж" * 12: b"1"}),
        # Windows has no case for characters past the basic plane
        ("Deseret letters", {"\U00010400.txt": b"1", "\U00010428.txt": b"2"}),
    ]

    def test_refused(self):
        os.makedirs(self.path("out"))
        for label, files, fragment in self.CASES:
            with self.subTest(case=label):
                tree = write_tree(self.path(label.replace(" ", "_"), "t"), files)
                self.assert_refused([tree], fragment, self.path("out", "x.exe"))
                # the same names through an archive
                archive = zip_with("python", os.path.dirname(tree), self.path(label.replace(" ", "_") + ".zip"))
                self.assert_refused(["--zip", archive], fragment, self.path("out", "x.exe"))

    def test_accepted(self):
        for label, files in self.ACCEPTED:
            with self.subTest(case=label):
                tree = write_tree(self.path(label.replace(" ", "_"), "t"), files)
                exe = self.path(label.replace(" ", "_") + ".exe")
                r = mksfx("-o", exe, tree)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual({n.decode() for n, *_ in entries(exe)}, expected_names(files, "t/") | {"t/"})

    def test_name_on_disk_not_utf8(self):
        # named with its path as the file system has it, bytes escaped
        tree = write_tree(self.path("t"), {b"caf\xe9.txt": b"1", "ok.txt": b"2"})
        self.assert_refused([tree], 'name "t/caf\\xe9.txt": not valid UTF-8', self.path("x.exe"))

    def test_no_room_is_written_with_no_verify(self):
        # the 257-character name needs no check to be written: no Windows
        # folder takes it, but the archive holds it
        files = {"ж" * 120 + "/" + "ж" * 120 + "/" + "ж" * 13: b"1"}
        tree = write_tree(self.path("t"), files)
        exe = self.path("x.exe")
        r = mksfx("-o", exe, "--no-verify", tree)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertIn("t/" + next(iter(files)), {n.decode() for n, *_ in entries(exe)})


class Utf8Password(Workdir):
    def test_encrypted_with_the_utf8_bytes(self):
        tree = write_tree(self.path("t"), {"ä.txt": b"secret " * 100})
        pw = self.path("pw")
        with open(pw, "wb") as f:
            f.write("pässwörd\n".encode())
        exe = self.path("x.exe")
        r = mksfx("-o", exe, "--password-file", pw, tree)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertIn(b"verified", r.stdout)
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(z.read("t/ä.txt", pwd="pässwörd".encode()), b"secret " * 100)
            # the page's bytes fail the check byte, or (1 in 256) the data
            with self.assertRaises(Exception):
                z.read("t/ä.txt", pwd="pässwörd".encode("cp1252"))

    def test_not_utf8_refused(self):
        tree = write_tree(self.path("t"), {"a.txt": b"1"})
        pw = self.path("pw")
        with open(pw, "wb") as f:
            f.write("pässwörd".encode("cp1252"))
        self.assert_refused(["--password-file", pw, tree], "the password is not valid UTF-8", self.path("x.exe"))
        r = mksfx("-o", self.path("x.exe"), "--password-file", pw, tree)
        self.assertNotIn("pässwörd".encode("cp1252"), r.stderr)


if __name__ == "__main__":
    unittest.main()
