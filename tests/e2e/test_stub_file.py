"""The built stub as a file: a GUI PE32 that needs only system DLLs, binds
the window system, shell, common controls and path helpers on first use
(kernel, C runtime, graphics and registry at load time), and holds its
record's magic exactly once and no ZIP signature whole."""
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SFX_BUILD", os.path.join(ROOT, "build"))
STUB = os.path.join(BUILD, "win32", "sfxstub.exe")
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
        # The window system is still there, bound on first use through the delay-load tables.
        self.assertIn(b"user32.dll", self.data.lower())

    def test_size(self):
        print(f"stub size: {len(self.data)} bytes")
        # 64 KiB until the decoder's fast loop and installer mode (--run,
        # --temp) outgrew it.
        self.assertLess(len(self.data), 72 * 1024)


if __name__ == "__main__":
    unittest.main()
