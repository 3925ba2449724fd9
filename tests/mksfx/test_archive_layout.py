"""mksfx refuses an archive whose entries the stub's front-to-back walk would
read otherwise than the central directory lists them: a Deflate stream that
does not end exactly at its stated size (so that the rest could hold a
hidden entry), data that unpack to another size, local headers or bytes
between entries. Archives built byte by byte at test time."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import zipbuild  # noqa: E402

MKSFX = os.environ.get("MKSFX", os.path.join(ROOT, "build/host/mksfx"))


def layout(parts):
    """Entries and raw bytes in this order; the central directory lists the
    entries only, at their real offsets."""
    out = bytearray()
    listed = []
    for part in parts:
        if isinstance(part, zipbuild.Entry):
            listed.append((part, len(out)))
            out += part.local_header() + part.payload
            if part.descriptor is not None:
                out += part.descriptor
        else:
            out += part
    cd = len(out)
    for e, offset in listed:
        out += e.central_header(offset)
    out += zipbuild.end_record(len(listed), len(out) - cd, cd)
    return bytes(out)


def entry(name, data, **kw):
    return zipbuild.Entry(name, data, **kw)


def stream_with_tail(tail):
    e = entry("first.txt", b"first " * 50)
    e.payload += tail
    e.compressed_size = len(e.payload)
    return e


def hidden():
    h = entry("hidden.txt", b"not listed", method=0)
    return h.local_header() + h.payload


def cut_stream():
    e = entry("cut.txt", bytes(range(256)) * 40)
    e.payload = e.payload[:-3]
    e.compressed_size = len(e.payload)
    return e


def claims(size, method=8):
    e = entry("claims.txt", b"0123456789" if method == 0 else b"", method=method)
    e.uncompressed_size = size
    return e


def bad_block():
    e = entry("bad.txt", b"")
    e.payload = b"\xff\xff"
    e.compressed_size = 2
    e.uncompressed_size = 1
    return e


def with_descriptor(signature):
    e = entry("described.txt", b"described " * 100, flags=8)
    d = zipbuild.descriptor(e)
    e.descriptor = d if signature else d[4:]
    return e


class Layout(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-layout-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def make(self, archive, name):
        src = self.path(name + ".zip")
        with open(src, "wb") as f:
            f.write(archive)
        out = self.path(name + ".exe")
        r = subprocess.run([MKSFX, "-o", out, "--zip", src], capture_output=True, text=True)
        return r, out

    def test_refused_naming_the_entry(self):
        cases = [
            ("hidden entry", [stream_with_tail(hidden()), entry("after.txt", b"after")],
             f'"first.txt": damaged archive: the Deflate stream ends {len(hidden())} bytes before the entry\'s stated size'),
            ("junk after the stream", [stream_with_tail(b"junk")],
             '"first.txt": damaged archive: the Deflate stream ends 4 bytes before the entry\'s stated size'),
            ("stream cut short", [cut_stream()], '"cut.txt": damaged archive: the Deflate data end before'),
            ("block type 3", [bad_block()], '"bad.txt": damaged archive: the Deflate data are not valid'),
            ("0 bytes for 5000", [claims(5000)], '"claims.txt": damaged archive: the data unpack to 0 bytes, not 5000'),
            ("stored 10 for 5", [claims(5, method=0)],
             '"claims.txt": damaged archive: stored data of 10 bytes for a stated size of 5'),
            ("unlisted local header", [entry("a.txt", b"a"), hidden(), entry("b.txt", b"b")],
             '"a.txt": damaged archive: a local header that the central directory does not list follows it'),
            ("unlisted header before the directory", [entry("a.txt", b"a"), hidden()],
             '"a.txt": damaged archive: a local header that the central directory does not list follows it'),
            ("gap", [entry("a.txt", b"a"), b"1234567", entry("b.txt", b"b")],
             '"a.txt": damaged archive: 7 bytes that belong to no entry follow it'),
        ]
        for name, parts, fragment in cases:
            with self.subTest(name):
                archive = layout(parts)
                r, out = self.make(archive, name.replace(" ", "_"))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(fragment, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_the_hidden_entry_is_one_the_readers_do_not_list(self):
        archive = layout([stream_with_tail(hidden()), entry("after.txt", b"after")])
        with open(self.path("h.zip"), "wb") as f:
            f.write(archive)
        self.assertEqual(zipfile.ZipFile(self.path("h.zip")).namelist(), ["first.txt", "after.txt"])
        listing = subprocess.run(["unzip", "-Z1", self.path("h.zip")], capture_output=True, text=True)
        self.assertEqual(listing.stdout.split(), ["first.txt", "after.txt"])

    def test_exact_layouts_accepted(self):
        cases = [
            ("descriptor with signature", [with_descriptor(True), entry("b.txt", b"b")]),
            ("descriptor without signature", [with_descriptor(False), entry("b.txt", b"b")]),
            ("empty deflate entry without data", [entry("e.txt", b"", method=8)]),
            ("stored and deflate", [entry("s.txt", b"stored", method=0), entry("d.txt", b"deflated " * 40)]),
        ]
        for name, parts in cases:
            with self.subTest(name):
                if name.startswith("empty deflate"):
                    parts[0].payload = b""
                    parts[0].compressed_size = 0
                r, out = self.make(layout(parts), name.replace(" ", "_"))
                self.assertEqual(r.returncode, 0, r.stderr)
                names = [p.name.decode() for p in parts if isinstance(p, zipbuild.Entry)]
                self.assertEqual(sorted(zipfile.ZipFile(out).namelist()), sorted(names))


if __name__ == "__main__":
    unittest.main()
