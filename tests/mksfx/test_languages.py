"""The languages mksfx writes into the output's resources (--languages) and
the default it keeps in the record (--language), read back with pefile and
compared with the texts of src/resources/po (tools/lang/sfxlang.py)."""

import os
import struct
import sys
import unittest

try:
    import pefile
except ImportError:  # an interpreter of its own beside Debian's python3-pefile
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

from test_mksfx import ROOT, STUB, Workdir, mksfx, read_record

sys.path.insert(0, os.path.join(ROOT, "tools", "lang"))
import sfxlang  # noqa: E402

RT_DIALOG, RT_STRING = 5, 6
ENGLISH = 0x409
LANGUAGES = {code: language_id for code, _, language_id in sfxlang.languages()}


def resource_data(pe, type_id):
    """{(name id, language): bytes} of one resource type."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == type_id:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    d = lang.data.struct
                    out[(n.id, lang.id)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def string_table(pe, language):
    """{number: text} of one language's string table."""
    out = {}
    for (block, lang), data in resource_data(pe, RT_STRING).items():
        if lang != language:
            continue
        at = 0
        for i in range(16):
            n = struct.unpack_from("<H", data, at)[0]
            if n:
                out[(block - 1) * 16 + i] = data[at + 2:at + 2 + 2 * n].decode("utf-16-le")
            at += 2 + 2 * n
    return out


class Languages(Workdir):
    def make(self, *options, name="out.exe"):
        src = self.path("src")
        os.makedirs(src, exist_ok=True)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"a\n")
        exe = self.path(name)
        r = mksfx("-q", "-o", exe, *options, "-C", src, "a.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def test_every_language_beside_the_stubs_english(self):
        pe = pefile.PE(self.make())
        stub = pefile.PE(STUB)
        for kind in (RT_DIALOG, RT_STRING):
            theirs = resource_data(pe, kind)
            for key, data in resource_data(stub, kind).items():
                self.assertEqual(theirs[key], data, "the stub's English %d %s" % (kind, key))
        self.assertEqual({lang for _, lang in resource_data(pe, RT_DIALOG)}, {ENGLISH, *LANGUAGES.values()})
        for lang in sfxlang.all_languages():
            with self.subTest(language=lang.code):
                table = string_table(pe, lang.id)
                # what the stub loads in any language: translated, or kept
                # English where the code compares or writes it
                self.assertEqual(table[1032], lang.text("string 1032"))
                self.assertEqual(table[1039], lang.text("string 1039"))
                self.assertEqual(table[1013], "AUTO")
                self.assertEqual(table[2005], "\nCurrent date/time: %02d/%02d/%04d %02d:%02d\r\n")
                self.assertNotIn(1029, table)  # never loaded
                self.assertNotIn(2016, table)  # a block of English texts alone: the English one serves
                dialog = resource_data(pe, RT_DIALOG)[(100, lang.id)]
                self.assertIn(lang.text("dialog 100 control 1").encode("utf-16-le"), dialog)

    def test_languages_option(self):
        english_alone = resource_data(pefile.PE(STUB), RT_STRING)
        for option, expected in (("de,ja", {"de", "ja"}), ("PT_br,de,DE", {"pt-BR", "de"}), ("en,fr", {"fr"}),
                                 ("en", set()), ("all", set(LANGUAGES))):
            with self.subTest(languages=option):
                pe = pefile.PE(self.make("--languages", option))
                held = {lang for _, lang in resource_data(pe, RT_DIALOG)}
                self.assertEqual(held, {ENGLISH} | {LANGUAGES[c] for c in expected})
                if not expected:
                    self.assertEqual(resource_data(pe, RT_STRING), english_alone)

    def test_a_stub_of_ones_own_gets_languages_only_when_asked(self):
        # its dialogs need not be the ones the translations were made for
        other = self.path("other.exe")
        with open(STUB, "rb") as f, open(other, "wb") as g:
            g.write(f.read())
        for options, held in (([], {ENGLISH}), (["--languages", "ko"], {ENGLISH, LANGUAGES["ko"]})):
            with self.subTest(options=options):
                pe = pefile.PE(self.make("--stub", other, *options))
                self.assertEqual({lang for _, lang in resource_data(pe, RT_DIALOG)}, held)

    def test_default_language_in_the_record(self):
        # (options, Language in the record, what the info text gives again)
        for options, language, info_word in (([], 0, None), (["--language", "ja"], 0x0411, "--language ja"),
                                             (["--language", "EN"], ENGLISH, "--language en"),
                                             (["--languages", "de,ko", "--language", "ko"], 0x0412, "--language ko")):
            with self.subTest(options=options):
                with open(self.make(*options), "rb") as f:
                    b = f.read()
                _, rec = read_record(b)
                self.assertEqual(struct.unpack_from("<H", rec["Reserved1"])[0], language)
                self.assertEqual(rec["Reserved1"][2:], bytes(8))
                info = b[rec["HeaderOffset"]:rec["ZipStart"]].split(b"\0")[4].decode()
                if info_word:
                    self.assertIn(info_word, info)
                else:
                    self.assertNotIn("--language", info)

    def test_refusals(self):
        for options, fragment in ((["--languages", "xx"], '"xx" is no language'),
                                  (["--languages", "de,"], '"" is no language'),
                                  (["--language", "klingon"], '"klingon" is no language'),
                                  (["--languages", "de", "--language", "ja"], "--language ja is not among --languages")):
            with self.subTest(options=options):
                r = mksfx("-o", self.path("x.exe"), *options, "-C", self.dir, ".")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(fragment, r.stderr.decode())
                self.assertFalse(os.path.exists(self.path("x.exe")))
        r = mksfx("--verify", self.make(), "--languages", "de")
        self.assertEqual(r.returncode, 1, r.stderr)


if __name__ == "__main__":
    unittest.main()
