"""Unicode names from mksfx through the stub under Wine: one table of names
made from a folder and through the archives of zip, 7zz, bsdtar and
python's zipfile, unzipped in automatic and interactive runs, arrives with
exactly the names of the source; so does the native check. Legacy names
(--codepage) arrive by their Unicode Path fields. A password with a
non-ASCII letter from --password-file opens the file when typed."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import sfxtest

# The names table lives beside the creating tool's tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "mksfx"))
from name_table import LONG, NAMES  # noqa: E402

SOURCES = ("folder", "zip", "7zz", "bsdtar", "python")


def mksfx(*args):
    r = subprocess.run([sfxtest.mksfx_path(), *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"mksfx {args}: {r.stderr.decode(errors='replace')}")
    return r


class UnicodeNames(sfxtest.SfxTestCase):
    def short_folder(self):
        """A target whose Windows path leaves the long name its room."""
        d = tempfile.mkdtemp(prefix="u", dir="/tmp")
        self.addCleanup(shutil.rmtree, d, True)
        return os.path.join(d, "o")

    def made(self, source):
        src = sfxtest.write_tree(self.path(source, "src"), NAMES)
        exe = self.path(source + ".exe")
        if source == "folder":
            mksfx("-o", exe, "-C", src, ".")
        else:
            sfxtest.make_sfx(exe, sfxtest.make_zip(self.path(source + ".zip"), NAMES, tool=source))
        # the native check after writing passed; it also passes on its own
        r = mksfx("--verify", exe)
        self.assertEqual(r.stdout.decode().strip(), "verified %d files" % len(NAMES))
        return exe, sfxtest.read_tree(src)

    def test_automatic_and_interactive(self):
        for source in SOURCES:
            with self.subTest(source=source):
                exe, expected = self.made(source)
                out = self.short_folder()
                self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
                self.assertEqual(sfxtest.read_tree(out), expected)
                out = self.short_folder()
                r = self.drive(exe, ["dialog", f"set:106={sfxtest.winpath(out)}", "click:1", "box:ok",
                                     "click:2", "exit:0"])
                self.assertEqual(r.boxes[0].text, "%d file(s) unzipped successfully" % len(NAMES))
                self.assertEqual(sfxtest.read_tree(out), expected)


class LegacyPage(sfxtest.SfxTestCase):
    def test_names_from_their_unicode_path_fields(self):
        # --codepage 850 writes the page's bytes, which Wine's page 1252
        # would read as other letters; the stub takes the UTF-8 of each
        # name's Unicode Path field, so they arrive as they were
        files = {"café/résumé.txt": b"1", "Übung.txt": b"2", "plain.txt": b"3"}
        src = sfxtest.write_tree(self.path("src"), files)
        exe = self.path("legacy.exe")
        mksfx("-o", exe, "--codepage", "850", "-C", src, ".")
        out = self.path("out")
        self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))


class Utf8Password(sfxtest.SfxTestCase):
    def test_typed_in_the_dialog(self):
        src = sfxtest.write_tree(self.path("src"), {"geheim/a.txt": b"secret\n" * 100})
        pw = self.path("pw")
        with open(pw, "wb") as f:
            f.write("pässwörd\n".encode())
        exe = self.path("x.exe")
        mksfx("-o", exe, "--password-file", pw, "-C", src, ".")
        out = self.path("out")
        r = self.drive(exe, ["dialog", f"set:106={sfxtest.winpath(out)}", "click:1", "password:pässwörd",
                             "box:ok", "dialog", "command:2", "exit:0"])
        self.assertEqual(r.boxes[0].text, "1 file(s) unzipped successfully")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))


if __name__ == "__main__":
    unittest.main()
