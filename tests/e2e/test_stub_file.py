"""The built stub as a file: a GUI PE32 that needs only system DLLs, binds
the window system, shell, common controls and path helpers on first use
(kernel, C runtime, graphics and registry at load time), and holds its
record's magic exactly once and no ZIP signature whole."""
import os
import re
import struct
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SFX_BUILD", os.path.join(ROOT, "build"))
STUB = os.path.join(os.environ.get("SFX_WIN32_BUILD", os.path.join(BUILD, "win32")), "sfxstub.exe")
MAGIC = bytes([0x54, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
SIGNATURES = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x05\x05", b"PK00", b"PK\x07\x08"]


class StubFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STUB, "rb") as f:
            cls.data = f.read()

    def test_is_a_32_bit_gui_executable(self):
        kind = subprocess.run(["file", "-b", STUB], capture_output=True, text=True).stdout
        self.assertIn("PE32 executable (GUI) Intel 80386", kind)

    def test_magic_once_and_no_signature_whole(self):
        self.assertEqual(self.data.count(MAGIC), 1)
        for signature in SIGNATURES:
            self.assertEqual(self.data.count(signature), 0, signature)

    def test_load_time_imports_leave_the_user_interface_libraries_to_first_use(self):
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", STUB], capture_output=True, text=True).stdout
        loaded = set(name.lower() for name in re.findall(r"DLL Name: (\S+)", dump))
        self.assertLessEqual({"kernel32.dll", "msvcrt.dll"}, loaded)
        self.assertLessEqual(loaded, {"kernel32.dll", "msvcrt.dll", "gdi32.dll", "advapi32.dll"})
        # The window system is still there, bound on first use by name (cmake/make-delay-lib.sh).
        self.assertIn(b"user32.dll", self.data.lower())

    def test_loads_at_any_address_with_no_data_executable(self):
        # ASLR needs the relocations kept and the flag set; DEP needs its
        # flag, and no section may be both written and run.
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        sections, optional_size, characteristics = struct.unpack_from("<2xH12xHH", self.data, pe + 4)
        optional = pe + 24
        dll_characteristics = struct.unpack_from("<H", self.data, optional + 70)[0]
        reloc_rva, reloc_size = struct.unpack_from("<II", self.data, optional + 96 + 5 * 8)
        self.assertFalse(characteristics & 0x0001, "relocations stripped")
        self.assertTrue(dll_characteristics & 0x0040, "no dynamic base")
        self.assertTrue(dll_characteristics & 0x0100, "not NX compatible")
        self.assertGreater(reloc_size, 0)
        for i in range(sections):
            header = optional + optional_size + 40 * i
            name = self.data[header:header + 8].rstrip(b"\0").decode()
            flags = struct.unpack_from("<I", self.data, header + 36)[0]
            self.assertFalse(flags & 0x80000000 and flags & 0x20000000, name + " is writable and executable")

    def test_every_relocation_names_an_address_in_the_image(self):
        # The relocations are moved into the code's section after the link
        # (cmake/pack-stub.py): each must still name a word that holds an
        # address inside the image, or the loader would patch garbage at
        # another base.
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        sections, optional_size = struct.unpack_from("<2xH12xH", self.data, pe + 4)
        optional = pe + 24
        base = struct.unpack_from("<I", self.data, optional + 28)[0]
        size_of_image = struct.unpack_from("<I", self.data, optional + 56)[0]
        table = [struct.unpack_from("<IIII", self.data, optional + optional_size + 40 * i + 8)
                 for i in range(sections)]

        def read(form, rva):
            for virtual_size, address, raw_size, raw_pointer in table:
                if address <= rva and rva + struct.calcsize(form) <= address + min(virtual_size, raw_size):
                    return struct.unpack_from(form, self.data, raw_pointer + rva - address)[0]
            self.fail("%#x is outside the file's sections" % rva)

        at, size = struct.unpack_from("<II", self.data, optional + 96 + 5 * 8)
        end, count = at + size, 0
        while at < end:
            page, block = read("<I", at), read("<I", at + 4)
            self.assertGreaterEqual(block, 8)
            for i in range(at + 8, at + block, 2):
                entry = read("<H", i)
                if entry >> 12 == 0:  # padding to four bytes
                    continue
                self.assertEqual(entry >> 12, 3)
                target = page + (entry & 0xFFF)
                self.assertTrue(base <= read("<I", target) < base + size_of_image, hex(target))
                count += 1
            at += block
        self.assertEqual(at, end)
        self.assertGreater(count, 500)

    def test_size(self):
        print(f"stub size: {len(self.data)} bytes")
        # 65,536 bytes before the sections were merged, the delay-load
        # tables became thunks, the cold code was built at -Oz and the
        # relocations moved into the code's section; 59,392 before the
        # code was compiled as one unit, the run's busiest functions
        # reached the record through a register and the decoder stopped
        # building lookup tables. Its goal is 59,392 bytes (58 KiB); the file
        # made new before any look-up took it one step past.
        self.assertLessEqual(len(self.data), 59904)


if __name__ == "__main__":
    unittest.main()
