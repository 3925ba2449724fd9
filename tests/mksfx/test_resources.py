"""The output's resources as mksfx writes them (--icon, the version
information, --admin), its PE header fields (checksum, time stamp), the
same bytes from two builds, and a layout that tools take as ordinary, read
back by independent readers: pefile, icotool and wrestool, osslsigncode,
pescan."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import pefile
except ImportError:  # an interpreter of its own beside Debian's python3-pefile
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

from icon_images import ico, png
from test_mksfx import ROOT, STUB, Workdir, mksfx, program_size, run

TREE = {"hello.txt": b"hello\n", "docs/readme.txt": b"read me\n" * 50}
# The five systems the stub's manifest declares: Vista, 7, 8, 8.1, 10 and 11.
SUPPORTED_OS = ["{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]


def bitmap_image(size, bgra):
    """An icon image as a bitmap: 32-bit colour rows bottom up, then the mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + bgra * (size * size) + bytes(((size + 31) // 32) * 4 * size)


def bitmap_header(width, height, bits=32, planes=1):
    """BITMAPINFOHEADER, its height counting the mask's rows too."""
    return struct.pack("<IIIHHIIiiII", 40, width, height, planes, bits, 0, 0, 0, 0, 0, 0)


def pattern(size):
    """A picture told apart at each size: a colour per size, a diagonal."""
    colour = bytes(((size * 7) & 0xFF, (size * 3) & 0xFF, 0x80 | size % 128, 0xFF))
    return lambda x, y: b"\xff\xff\xff\xff" if x == y else colour


def test_icon_images():
    return [(16, 32, bitmap_image(16, b"\x10\x20\x30\xff"))] + [(s, 32, png(s, pattern(s))) for s in (32, 48, 256)]


VERSION_OPTIONS = {
    "--product-name": "Hello Suite Ünïcødé Привет 日本語 😀",
    "--product-version": "2.5 beta",
    "--file-version": "2.5.1.65535",
    "--company": "Ĉompany Ltd.",
    "--description": "Hello's setup",
    "--copyright": "© 2026 Ĉompany",
}
VERSION_KEYS = {"--product-name": "ProductName", "--product-version": "ProductVersion",
                "--file-version": "FileVersion", "--company": "CompanyName",
                "--description": "FileDescription", "--copyright": "LegalCopyright"}


def version_strings(pe):
    # pefile spells a character beyond U+FFFF as its two escaped halves
    pairs = re.compile(r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})")
    join = lambda m: chr(0x10000 + (int(m[1], 16) - 0xD800 << 10) + int(m[2], 16) - 0xDC00)
    for info in pe.FileInfo[0]:
        if hasattr(info, "StringTable"):
            return {k.decode(): pairs.sub(join, v.decode()) for k, v in info.StringTable[0].entries.items()}
    return {}


def resource_data(pe, type_id):
    """{(name id, language): bytes} of one resource type."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != type_id:
            continue
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(n.id, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def manifest(pe):
    return list(resource_data(pe, 24).values())[0].decode()


def pe_checksum(data):
    """The PE checksum, computed here on the file's own bytes (pefile's
    verify_checksum rewrites the file from what it parsed first, and writes
    a version string with a character beyond U+FFFF wrongly)."""
    at = struct.unpack_from("<I", data, 0x3C)[0] + 88
    padded = data + bytes(-len(data) % 4)
    s = sum(struct.unpack_from("<%dI" % (len(padded) // 4), padded)) - struct.unpack_from("<I", padded, at)[0]
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return s + len(data), struct.unpack_from("<I", data, at)[0]


def assert_layout(test, path):
    """Sections one after the other, SizeOfImage and the data directory as
    the section table says, the checksum right for the whole file."""
    pe = pefile.PE(path)
    oh = pe.OPTIONAL_HEADER
    align = lambda v, a: (v + a - 1) // a * a
    secs = pe.sections
    for a, b in zip(secs, secs[1:]):
        test.assertEqual(b.VirtualAddress, align(a.VirtualAddress + a.Misc_VirtualSize, oh.SectionAlignment))
        if b.SizeOfRawData:
            test.assertGreaterEqual(b.PointerToRawData, a.PointerToRawData + a.SizeOfRawData)
    test.assertEqual(oh.SizeOfImage, align(secs[-1].VirtualAddress + secs[-1].Misc_VirtualSize, oh.SectionAlignment))
    rsrc = [s for s in secs if s.Name.rstrip(b"\0") == b".rsrc"][0]
    test.assertEqual(oh.DATA_DIRECTORY[2].VirtualAddress, rsrc.VirtualAddress)
    test.assertEqual(oh.DATA_DIRECTORY[2].Size, rsrc.Misc_VirtualSize)
    # The base relocations end the code's section (cmake/pack-stub.py), in
    # an older stub they follow the resources in a section of their own.
    reloc = oh.DATA_DIRECTORY[5]
    test.assertTrue(any(s.VirtualAddress <= reloc.VirtualAddress and
                        reloc.VirtualAddress + reloc.Size <= s.VirtualAddress + s.Misc_VirtualSize for s in secs))
    test.assertEqual(oh.SizeOfInitializedData,
                     sum(s.SizeOfRawData for s in secs if s.Characteristics & 0x40))
    with open(path, "rb") as f:
        computed, stored = pe_checksum(f.read())
    test.assertEqual(stored, computed, "PE checksum")
    return pe


# What pescan notes of the stub that are no marks of a packed file: no link
# time in the header (two builds give the same bytes), no thread storage,
# and zero-filled data, which take no room in the file.
PESCAN_NOTES = {("timestamp", "zero/invalid"), ("TLS directory", "not found"), (".bss", "zero length")}


def assert_ordinary(test, path):
    """What loaders and scanners expect of a program as MS link or GNU ld
    make it: pefile reads every part without a warning; each import has a
    lookup table, equal to its address table before binding; the program
    is terminal-server aware, relocatable and NX-compatible; and pescan,
    which looks for the marks of packed files (a DOS program other than the
    standard one among them), finds nothing."""
    # Parsed once: a second parse of the resources counts their bytes again,
    # and pefile then takes a file with large resources for overlapping ones.
    pe = pefile.PE(path, fast_load=True)
    pe.full_load()
    test.assertEqual(pe.get_warnings(), [])
    for d in pe.DIRECTORY_ENTRY_IMPORT:
        lookup, thunks = d.struct.OriginalFirstThunk, d.struct.FirstThunk
        test.assertNotEqual(lookup, 0, d.dll)
        test.assertEqual([pe.get_dword_at_rva(lookup + 4 * i) for i in range(len(d.imports) + 1)],
                         [pe.get_dword_at_rva(thunks + 4 * i) for i in range(len(d.imports) + 1)], d.dll)
    test.assertEqual(pe.OPTIONAL_HEADER.DllCharacteristics & 0x8140, 0x8140, "terminal server, NX, dynamic base")
    scan = subprocess.run(["pescan", path], capture_output=True, text=True, check=True).stdout
    for line in scan.splitlines():
        key, _, value = (part.strip() for part in line.partition(":"))
        if value:
            test.assertTrue(value in ("normal", "no") or value.endswith("(normal)") or (key, value) in PESCAN_NOTES
                            or key == "section count" and value.isdigit(), line)
    return pe


class Resources(Workdir):
    def tree(self):
        src = self.path("src")
        if os.path.isdir(src):
            return src
        for name, data in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        return src

    def make(self, name, *opts, env=None):
        exe = self.path(name)
        r = mksfx("-o", exe, *opts, "-C", self.tree(), ".", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def test_icon_version_admin(self):
        icon = self.path("app.ico")
        images = test_icon_images()
        with open(icon, "wb") as f:
            f.write(ico(images))
        opts = [w for kv in VERSION_OPTIONS.items() for w in kv]
        exe = self.make("full.exe", "--icon", icon, "--admin", "--title", "Hello", *opts)
        pe = assert_layout(self, exe)
        # the icon group: every image of the file, in its order, as it was
        groups = resource_data(pe, 14)
        self.assertEqual(len(groups), 1)
        group = list(groups.values())[0]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, len(images)))
        icons = resource_data(pe, 3)
        self.assertEqual(len(icons), len(images))
        for i, (size, bits, data) in enumerate(images):
            w, h, _, _, planes, bitcount, nbytes, rid = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual((w, bitcount, nbytes), (size % 256, bits, len(data)))
            self.assertEqual([d for (n, _), d in icons.items() if n == rid], [data])
        # icotool takes them out of the file again, through wrestool
        out = self.path("icons")
        os.makedirs(out)
        raw = subprocess.run(["wrestool", "-x", "-t", "14", exe], capture_output=True, check=True).stdout
        with open(self.path("group.ico"), "wb") as f:
            f.write(raw)
        listed = subprocess.run(["icotool", "-l", self.path("group.ico")], capture_output=True, text=True, check=True)
        self.assertEqual([l.split("--width=")[1].split()[0] for l in listed.stdout.splitlines()],
                         [str(s) for s, _, _ in images])
        # every string, in UTF-16, and the fixed numbers
        strings = version_strings(pe)
        for option, key in VERSION_KEYS.items():
            self.assertEqual(strings[key], VERSION_OPTIONS[option], key)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (2 << 16 | 5, 1 << 16 | 65535))
        # "2.5 beta" is no number: the product's fixed field is the file's
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (2 << 16 | 5, 1 << 16 | 65535))
        # the manifest: the level changed, all else as the stub declares it
        stub_manifest = manifest(pefile.PE(STUB))
        self.assertIn('level="asInvoker"', stub_manifest)
        self.assertEqual(manifest(pe), stub_manifest.replace('level="asInvoker"', 'level="requireAdministrator"'))
        # still a self-extractor and a ZIP file
        self.assertEqual(run(["unzip", "-tq", exe]).returncode, 0)
        self.assertEqual(mksfx("--verify", exe).returncode, 0)

    def test_ordinary_to_tools(self):
        """The stub, and a file made from it whose resources and checksum
        mksfx wrote anew."""
        opts = [w for kv in VERSION_OPTIONS.items() for w in kv]
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        made = self.make("full.exe", "--icon", self.icon(), "--admin", *opts, env=env)
        for path in (STUB, made):
            with self.subTest(os.path.basename(path)):
                assert_ordinary(self, path)

    def test_icons_of_other_tools(self):
        """icotool's bitmaps of each depth and its PNG images, and the stub's
        own icon: every image taken as it is."""
        sizes = (16, 32, 48)
        for size in sizes:
            with open(self.path(f"p{size}.png"), "wb") as f:
                f.write(png(size, lambda x, y: b"\xff\0\0\xff" if x == y else b"\0\0\xff\xff"))
        pngs = [self.path(f"p{size}.png") for size in sizes]
        icons = {}
        for bits in (1, 4, 8, 24, 32):
            icons[f"b{bits}.ico"] = ["-b", str(bits), *pngs]
        icons["raw.ico"] = ["-r", pngs[2], pngs[0]]
        for name, words in icons.items():
            subprocess.run(["icotool", "-c", "-o", self.path(name), *words], check=True, capture_output=True)
        shutil.copy(os.path.join(ROOT, "src/resources/sfx.ico"), self.path("sfx.ico"))
        for name in [*icons, "sfx.ico"]:
            with self.subTest(name):
                with open(self.path(name), "rb") as f:
                    data = f.read()
                count = struct.unpack_from("<H", data, 4)[0]
                images = [data[offset:offset + size] for size, offset in
                          (struct.unpack_from("<II", data, 6 + 16 * i + 8) for i in range(count))]
                pe = pefile.PE(self.make(name + ".exe", "--icon", self.path(name)))
                self.assertEqual(sorted(resource_data(pe, 3).values()), sorted(images))

    def test_defaults(self):
        stub = pefile.PE(STUB)
        text = manifest(stub)
        for guid in SUPPORTED_OS:
            self.assertIn(f'<supportedOS Id="{guid}"/>', text)
        self.assertIn('level="asInvoker"', text)
        plain = pefile.PE(self.make("plain.exe"))
        self.assertEqual(manifest(plain), text)
        self.assertEqual(version_strings(plain), version_strings(stub))
        self.assertEqual(resource_data(plain, 3), resource_data(stub, 3))
        # the title names the product; the rest stays the stub's
        titled = pefile.PE(self.make("titled.exe", "--title", "Hello Setup", "--file-version", "3.0.0.7"))
        strings, defaults = version_strings(titled), version_strings(stub)
        self.assertEqual(strings["ProductName"], "Hello Setup")
        self.assertEqual(strings["FileDescription"], "Hello Setup")
        self.assertEqual(strings["CompanyName"], defaults["CompanyName"])
        self.assertEqual(strings["FileVersion"], "3.0.0.7")
        self.assertEqual(strings["ProductVersion"], "3.0.0.7")
        self.assertEqual(manifest(titled), text)

    def test_stub_without_version(self):
        """A stub of one's own without version information: a title alone
        leaves its resources as they are; a version option makes them."""
        pe = pefile.PE(STUB)
        data = bytearray(pe.__data__)
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if t.id == 16:  # renumbered 17, still in ascending order
                struct.pack_into("<I", data, t.struct.get_file_offset(), 17)
        stub = self.path("stub.exe")
        with open(stub, "wb") as f:
            f.write(data)
        titled = pefile.PE(self.make("titled.exe", "--stub", stub, "--title", "T"))
        self.assertFalse(hasattr(titled, "VS_FIXEDFILEINFO"))
        self.assertEqual(resource_data(titled, 17), resource_data(pefile.PE(stub), 17))
        named = pefile.PE(self.make("named.exe", "--stub", stub, "--product-name", "P"))
        self.assertEqual(version_strings(named), {"ProductName": "P"})
        self.assertEqual(named.VS_FIXEDFILEINFO[0].FileVersionMS, 0)

    def test_checksum_and_time_stamp(self):
        """The checksum of the finished file, whichever range the integrity
        check covers; the time stamp from SOURCE_DATE_EPOCH, else 0."""
        cases = [([], None), (["--for-signing"], None), (["--no-integrity"], None),
                 (["--title", "T", "--admin"], "1700000000"), ([], "4102444800")]
        for i, (opts, epoch) in enumerate(cases):
            with self.subTest(opts=opts, epoch=epoch):
                env = dict(os.environ)
                env.pop("SOURCE_DATE_EPOCH", None)
                if epoch:
                    env["SOURCE_DATE_EPOCH"] = epoch
                exe = self.make(f"c{i}.exe", *opts, env=env)
                pe = assert_layout(self, exe)
                self.assertTrue(pe.verify_checksum())
                self.assertEqual(pe.FILE_HEADER.TimeDateStamp, int(epoch or 0))
                self.assertEqual(mksfx("--verify", exe).returncode, 0)
                again = self.make(f"c{i}-again.exe", *opts, env=env)
                with open(exe, "rb") as a, open(again, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_spanned_checksum(self):
        """Disk 1's program file is the stub and header alone: its checksum
        is that file's."""
        src = self.tree()
        with open(os.path.join(src, "big.bin"), "wb") as f:
            f.write(os.urandom(300000))
        disk = "%dK" % (program_size() // 1024 + 40)
        r = mksfx("-o", self.path("set.exe"), "--span", disk, "--icon", self.icon(), "-C", src, ".")
        self.assertEqual(r.returncode, 0, r.stderr)
        program = self.path("set.disk1", "set.exe")
        with open(program, "rb") as f:
            computed, stored = pe_checksum(f.read())
        self.assertEqual(stored, computed)

    def icon(self):
        path = self.path("app.ico")
        with open(path, "wb") as f:
            f.write(ico(test_icon_images()))
        return path

    def test_signed(self):
        icon = self.path("app.ico")
        with open(icon, "wb") as f:
            f.write(ico(test_icon_images()))
        exe = self.make("unsigned.exe", "--for-signing", "--icon", icon, "--admin", "--product-name", "Hello")
        key, cert, signed = self.path("key.pem"), self.path("cert.pem"), self.path("signed.exe")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=mksfx test signer"], check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Hello", "-in", exe, "-out", signed],
                       check=True, capture_output=True)
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed], capture_output=True, text=True)
        self.assertIn("Signature verification: ok", r.stdout + r.stderr)
        self.assertEqual(mksfx("--verify", signed).returncode, 0)
        self.assertEqual(version_strings(assert_ordinary(self, signed))["ProductName"], "Hello")


class BadResourceInput(Workdir):
    """Each refused naming its option, nothing written; a value that is wrong
    on the command line is a usage error (1), a file that is no icon bad
    input (2)."""

    def test_refusals(self):
        good = ico(test_icon_images())
        png_image = png(32, pattern(32))
        icons = {
            "not-ico.ico": (b"GIF89a" + bytes(40), "not an icon file"),
            "short.ico": (good[:6 + 16 * 2], "cut short"),
            "no-images.ico": (struct.pack("<HHH", 0, 1, 0), "holds no images"),
            # one image whose stated size runs past the end of the file
            "past-end.ico": (struct.pack("<HHH", 0, 1, 1) +
                             struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png_image) + 1, 22) + png_image,
                             "past the end of the file"),
            "not-image.ico": (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, 8, 22) +
                              b"JUNKJUNK", "neither a PNG image nor a bitmap"),
            "empty.ico": (b"", "not an icon file"),
        }
        # an image's own header against its directory entry
        ok_bitmap = bitmap_image(16, b"\x10\x20\x30\xff")
        png_at = lambda data, at, field: data[:at] + field + data[at + len(field):]
        one = lambda data, size=16: ico([(size, 32, data)])
        icons.update({
            "huge-bitmap.ico": (one(bitmap_header(2 ** 31, 2 ** 31) + bytes(1024)), "2147483648 x 2147483648"),
            "bit-count.ico": (one(bitmap_header(16, 32, bits=0xFFFF) + bytes(1088)), "bit count of 65535"),
            "planes.ico": (one(bitmap_header(16, 32, planes=2) + ok_bitmap[40:]), "planes"),
            "no-pixels.ico": (one(bitmap_header(16, 32)), "40 bytes, too few"),
            "short-mask.ico": (one(ok_bitmap[:-1]), "too few"),
            "bitmap-size.ico": (one(ok_bitmap, size=32), "its directory entry 32 x 32"),
            "no-mask-rows.ico": (one(bitmap_header(16, 16) + ok_bitmap[40:]), "asks for 16 x 32"),
            "png-signature.ico": (one(png_image[:8], size=32), "IHDR"),
            "png-zero.ico": (one(png_at(png_image, 16, bytes(8)), size=0), "0 x 0"),
            "png-size.ico": (one(png_image, size=48), "its directory entry 48 x 48"),
            "png-no-end.ico": (one(png_image[:-12], size=32), "IEND"),
            "too-many.ico": (ico([(16, 32, ok_bitmap)] * 65), "65 images, more than the 64"),
        })
        # 16 entries naming one 256-pixel image: 4.3 MB of images
        big = bitmap_image(256, b"\x01\x02\x03\xff")
        icons["shared-image.ico"] = (struct.pack("<HHH", 0, 1, 16) +
                                     struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(big), 6 + 16 * 16) * 16 + big,
                                     "the images together")
        cases = []
        # refused before it is read: a sparse file
        with open(self.path("large.ico"), "wb") as f:
            f.truncate(200 << 20)
        cases.append((["--icon", self.path("large.ico")], 2, "--icon", "over the limit of 4194304"))
        for name, (data, fragment) in icons.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
            cases.append((["--icon", self.path(name)], 2, "--icon", fragment))
        cases.append((["--icon", self.path("missing.ico")], 2, "--icon", "cannot open"))
        for bad in ["1.2.3", "1.2.3.4.5", "1.2.3.65536", "a.b.c.d", "1..2.3", "", "1.2.3.4 ", "-1.2.3.4", "99999999.0.0.0"]:
            cases.append((["--file-version", bad], 1, "--file-version", "four numbers below 65536"))
        for option in VERSION_KEYS:
            cases.append(([option, "x" * 4097], 1, option, "over the limit of 4096"))
            cases.append(([option, "\U0001F600" * 2049], 1, option, "over the limit"))  # two UTF-16 units each
        cases.append((["--company", b"\xff\xfe".decode("latin-1")], 0, None, None))  # latin-1 text as UTF-8: fine
        # bytes that are not UTF-8 (Python passes them through as they are)
        cases.append((["--company", os.fsdecode(b"\xff\xfe")], 1, "--company", "not valid UTF-8"))
        src = self.path("src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("a\n")
        for opts, code, option, fragment in cases:
            with self.subTest(opts=[o[:40] for o in opts]):
                out = self.path("out.exe")
                if os.path.exists(out):  # left by a case that failed
                    os.remove(out)
                r = mksfx("-o", out, *opts, src)
                err = r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, code, err)
                if code:
                    self.assertIn(option, err)
                    self.assertIn(fragment, err)
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertFalse(os.path.exists(out))
                    self.assertEqual(sorted(os.listdir(self.dir)), sorted(set(os.listdir(self.dir)) - {".out.exe"}))
                elif os.path.exists(out):
                    os.remove(out)
        # the limits themselves pass
        r = mksfx("-o", self.path("max.exe"), *[w for o in VERSION_KEYS if o != "--file-version" for w in (o, "y" * 4096)],
                  "--file-version", "65535.65535.65535.65535", src)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(version_strings(pefile.PE(self.path("max.exe")))["ProductName"], "y" * 4096)


class SameBytes(Workdir):
    def test_default_icon_is_generated(self):
        """sfx.ico is what tools/icon/make_icon.py draws."""
        out = self.path("sfx.ico")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools/icon/make_icon.py"), out], check=True)
        with open(out, "rb") as a, open(os.path.join(ROOT, "src/resources/sfx.ico"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        listed = subprocess.run(["icotool", "-l", out], capture_output=True, text=True, check=True).stdout
        self.assertEqual([(l.split("--width=")[1].split()[0], l.split("--bit-depth=")[1].split()[0])
                          for l in listed.splitlines()], [("16", "32"), ("32", "32"), ("48", "32"), ("256", "32")])

    def test_two_builds(self):
        """The stub built in two folders, one after the other, is the same
        file; so is what mksfx makes from each with the same epoch."""
        stubs = []
        for name in ("one", "two"):
            build = tempfile.mkdtemp(prefix=f"mksfx-stub-{name}-")
            self.addCleanup(shutil.rmtree, build)
            for cmd in (["cmake", "-S", ROOT, "-B", build, "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake/mingw-i686.cmake"),
                         "-DCMAKE_BUILD_TYPE=MinSizeRel"],
                        ["cmake", "--build", build, "--target", "sfxstub", "-j", "4"]):
                r = subprocess.run(cmd, capture_output=True, timeout=280)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace")[-2000:])
            with open(os.path.join(build, "sfxstub.exe"), "rb") as f:
                stubs.append(f.read())
        self.assertEqual(stubs[0], stubs[1])
        self.assertEqual(pefile.PE(data=stubs[0]).FILE_HEADER.TimeDateStamp, 0)
        outputs = []
        src = self.path("src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "w") as f:
            f.write("a\n")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        for i, data in enumerate(stubs):
            stub = self.path(f"stub{i}.exe")
            with open(stub, "wb") as f:
                f.write(data)
            out = self.path(f"out{i}.exe")
            r = mksfx("-o", out, "--stub", stub, "--title", "Same", "--file-version", "1.2.3.4", src, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(pefile.PE(data=outputs[0]).FILE_HEADER.TimeDateStamp, 1700000000)


if __name__ == "__main__":
    unittest.main()
