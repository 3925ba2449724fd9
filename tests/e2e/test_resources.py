"""The resources mksfx writes, read under Wine through the calls Explorer
uses (resource_probe.exe: ExtractIconEx, LoadImage, GetFileVersionInfo,
VerQueryValue), and the file still runs and unzips."""

import os
import struct
import subprocess
import sys
import unittest
import zlib

import sfxtest

# The icon writer lives beside the creating tool's tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "mksfx"))
from icon_images import ico, png  # noqa: E402

TREE = {"hello.txt": "hello\n", "docs/readme.txt": "read me\n" * 40}
STRINGS = {
    "ProductName": ("--product-name", "Hello Suite Ünïcødé Привет 日本語 😀"),
    "ProductVersion": ("--product-version", "2.5 beta"),
    "FileVersion": ("--file-version", "2.5.1.65535"),
    "CompanyName": ("--company", "Ĉompany Ltd. ΑΒΓ"),
    "FileDescription": ("--description", "Hello's setup"),
    "LegalCopyright": ("--copyright", "© 2026 Ĉompany"),
}


def png_pixels(data):
    """RGBA bytes of an 8-bit RGBA PNG whose rows use filter 0 or 2."""
    at, idat, size = 8, b"", 0
    while at < len(data):
        n, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IHDR":
            size = struct.unpack_from(">I", data, at + 8)[0]
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + n]
        at += 12 + n
    raw, stride, prev, out = zlib.decompress(idat), size * 4, bytes(size * 4), b""
    for y in range(size):
        kind, row = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        assert kind in (0, 2), kind
        if kind == 2:
            row = bytes((a + b) & 0xFF for a, b in zip(row, prev))
        out += row
        prev = row
    return out


def pattern(size):
    """Opaque, a colour per size and a white diagonal: which image was
    taken shows in the pixels."""
    colour = bytes(((size * 7) & 0xFF, (size * 3) & 0xFF, 0x80 | size % 128, 0xFF))
    return lambda x, y: b"\xff\xff\xff\xff" if x == y or x == size - 1 - y else colour


def probe(exe, *sizes):
    """{("icon", how, size): RGBA bytes, ("string", key): text, "fixed": ...}"""
    r = sfxtest.wine_run(os.path.join(sfxtest.DRIVER_DIR, "resource_probe.exe"), sfxtest.winpath(exe),
                         *map(str, sizes), timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"resource_probe: {r.returncode} {r.stderr}")
    out = {}
    for line in r.stdout.decode("utf-8").splitlines():
        words = line.split(" ")
        if words[0] == "icon" and words[3] != "none":
            out[("icon", words[1], int(words[2]))] = (words[3], bytes.fromhex(words[4]))
        elif words[0] == "string":
            key, _, value = line[len("string "):].partition("=")
            out[("string", key)] = value
        elif words[0] == "manifest":
            out["manifest"] = tuple(words[1:])
        elif words[0] == "fixed":
            out["fixed"] = tuple(words[1:])
    return out


def screen_holds(bmp, rows):
    """Whether the 24-bit BMP holds the picture rows (BGR bytes, top row
    first) anywhere, pixel for pixel."""
    with open(bmp, "rb") as f:
        data = f.read()
    start, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    screen = [data[start + (abs(height) - 1 - y if height > 0 else y) * stride:][:width * 3] for y in range(abs(height))]
    for y in range(len(screen) - len(rows) + 1):
        at = screen[y].find(rows[0])
        while at >= 0:
            if at % 3 == 0 and all(screen[y + k][at:at + len(rows[k])] == rows[k] for k in range(len(rows))):
                return True
            at = screen[y].find(rows[0], at + 1)
    return False


def mksfx(*args):
    r = subprocess.run([sfxtest.mksfx_path(), *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"mksfx {args}: {r.stderr.decode(errors='replace')}")


class Resources(sfxtest.SfxTestCase):
    def test_icon_and_version_under_wine(self):
        src = sfxtest.write_tree(self.path("src"), TREE)
        images = [(s, png(s, pattern(s))) for s in (16, 32, 48, 256)]
        icon = self.path("app.ico")
        with open(icon, "wb") as f:
            f.write(ico([(size, 32, data) for size, data in images]))
        exe = self.path("setup.exe")
        mksfx("-o", exe, "--icon", icon, "--admin", "--title", "Hello",
              *[w for option, value in STRINGS.values() for w in (option, value)], "-C", src, ".")
        got = probe(exe, 32, 256)
        pixels = dict((s, png_pixels(d)) for s, d in images)
        for how, size in (("extract", 32), ("load", 32), ("load", 256)):
            with self.subTest(how=how, size=size):
                dims, px = got[("icon", how, size)]
                self.assertEqual(dims, f"{size}x{size}")
                self.assertEqual(px, pixels[size])
        for key, (option, value) in STRINGS.items():
            self.assertEqual(got[("string", key)], value, key)
        self.assertEqual(got["fixed"], ("2.5.1.65535", "2.5.1.65535"))
        self.assertEqual(got["manifest"], ("level=requireAdministrator", "supportedOS=5"))
        # the control: without --icon the stub's own icon, not the file's
        plain = self.path("plain.exe")
        mksfx("-o", plain, "-C", src, ".")
        default = probe(plain, 32)
        self.assertNotEqual(default[("icon", "load", 32)][1], pixels[32])
        self.assertEqual(default[("string", "CompanyName")], "Tavrel")
        self.assertEqual(default["manifest"], ("level=asInvoker", "supportedOS=5"))
        # it still runs and unzips
        out = self.path("out")
        self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))

    def test_signed_runs(self):
        """Made for signing with its own resources, signed by osslsigncode:
        the self-check still holds and it unzips."""
        from test_mksfx_trees import sign
        src = sfxtest.write_tree(self.path("src"), TREE)
        icon = self.path("app.ico")
        with open(icon, "wb") as f:
            f.write(ico([(32, 32, png(32, pattern(32))), (256, 32, png(256, pattern(256)))]))
        exe, signed = self.path("unsigned.exe"), self.path("signed.exe")
        mksfx("-o", exe, "--for-signing", "--icon", icon, "--admin", "--product-name", "Signed Ωmega", "-C", src, ".")
        sign(exe, signed, self.tmp)
        self.assertEqual(probe(signed)[("string", "ProductName")], "Signed Ωmega")
        out = self.path("out")
        self.drive(signed, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))

    def test_caption_icon(self):
        """The dialog's caption shows the file's 16-pixel image; the control,
        a file without --icon, does not."""
        src = sfxtest.write_tree(self.path("src"), TREE)
        icon = self.path("app.ico")
        small = png(16, pattern(16))
        with open(icon, "wb") as f:
            f.write(ico([(16, 32, small), (32, 32, png(32, pattern(32)))]))
        want = png_pixels(small)
        rows = [b"".join(bytes((want[i + 2], want[i + 1], want[i])) for i in range(y * 64, y * 64 + 64, 4))
                for y in range(16)]
        for name, opts, shown in (("icon.exe", ["--icon", icon], True), ("plain.exe", [], False)):
            with self.subTest(name):
                exe, shot = self.path(name), self.path(name + ".bmp")
                mksfx("-o", exe, *opts, "--title", "Caption test", "--setup-title", "-C", src, ".")
                r = self.drive(exe, ["dialog", f"shot:{sfxtest.winpath(shot)}", "click:2", "exit:0"])
                self.assertEqual(r.dialogs[0].caption, "Caption test")
                self.assertEqual(screen_holds(shot, rows), shown)

    def test_default_icon_at_every_size(self):
        """The stub's PNG images load at each of their sizes."""
        with open(os.path.join(sfxtest.ROOT, "src/resources/sfx.ico"), "rb") as f:
            data = f.read()
        count = struct.unpack_from("<H", data, 4)[0]
        images = {}
        for i in range(count):
            w, _, _, _, _, _, n, at = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            images[w or 256] = png_pixels(data[at:at + n])
        got = probe(sfxtest.stub_path(), *sorted(images))
        for size, px in sorted(images.items()):
            with self.subTest(size=size):
                dims, loaded = got[("icon", "load", size)]
                self.assertEqual(dims, f"{size}x{size}")
                # colour compared where the image is opaque, alpha everywhere
                for i in range(0, len(px), 4):
                    self.assertEqual(loaded[i + 3], px[i + 3], (size, i // 4))
                    if px[i + 3] == 255:
                        self.assertEqual(loaded[i:i + 3], px[i:i + 3], (size, i // 4))


if __name__ == "__main__":
    unittest.main()
