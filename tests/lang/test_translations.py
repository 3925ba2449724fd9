"""The checks of tools/lang over every language, and faults of each kind
put into a language's texts, which the checks must name."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "lang"))
sys.path.insert(0, TOOLS)
import lang_checks  # noqa: E402
import sfxlang  # noqa: E402


class Translations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dialogs = sfxlang.read_dialogs()
        c = lang_checks.constants()
        cls.sites, cls.limit = lang_checks.formatting_sites(c), c["MAX_MESSAGE"]

    def faults(self, lang):
        return lang_checks.check_language(lang, self.dialogs, self.sites, self.limit)[0]

    def test_every_language_passes(self):
        # Texts a language does not translate (yet) are listed, not faults.
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "sfxlang.py"), "check"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(r.stdout.endswith("\n0 faults\n"), r.stdout)

    def test_faults_are_named(self):
        de = lambda: sfxlang.Language("de", "de", 0x0407)
        cases = [
            ("string 1001", "Laufwerk %s, Diskette %d", "placeholders ['%s', '%d']"),
            ("string 1046", "ZIP beschädigt: %s", "placeholders ['%s']"),
            ("string 1038", "Tavrel fehlt.\n\n", 'begins with "!"'),
            ("string 1021", " ", "empty"),
            ("string 1074", "Ordner nach AUTO zu lang.", "option word -AUTO"),
            ("dialog 100 control 2", "&Zu", "key letter Z twice"),
            ("dialog 100 control 104", "Hilfe", "0 key letters, the English 1"),
            ("string 1026", "Die Datei %s ist bereits auf diesem Datenträger vorhanden.  Ersetzen?",
             "too long for its buffer of 844"),
            ("string 1039", "x" * 1400, "over the loader's 1400"),
        ]
        for context, text, fragment in cases:
            with self.subTest(context=context):
                lang = de()
                lang.texts[context] = text
                found = self.faults(lang)
                self.assertTrue(any(fragment in f for f in found), found)
        self.assertEqual(self.faults(de()), [])

    def test_a_text_missing_or_changed_stays_english(self):
        po = tempfile.mkdtemp(prefix="sfxlang-")
        self.addCleanup(shutil.rmtree, po)
        with open(os.path.join(sfxlang.PO_DIR, "de.po"), encoding="utf-8") as f:
            text = f.read()
        # one entry gone, one made for an English that is no longer there
        text = text.replace('msgctxt "string 1027"', 'msgctxt "string 1027 gone"')
        text = text.replace('msgid "&Help"', 'msgid "&Help me"')
        with open(os.path.join(po, "de.po"), "w", encoding="utf-8") as f:
            f.write(text)
        saved, sfxlang.PO_DIR = sfxlang.PO_DIR, po
        try:
            lang = sfxlang.Language("de", "de", 0x0407)
        finally:
            sfxlang.PO_DIR = saved
        self.assertEqual(lang.missing, ["string 1027", "dialog 100 control 104"])
        self.assertEqual(lang.stale, ["dialog 100 control 104", "string 1027 gone"])
        self.assertEqual(lang.text("string 1027"), "No folder specified.")
        self.assertEqual(lang.text("dialog 100 control 104"), "&Help")
        self.assertEqual(self.faults(lang), [])

    def test_the_template_holds_every_english_text(self):
        work = tempfile.mkdtemp(prefix="sfxlang-")
        self.addCleanup(shutil.rmtree, work)
        pot = os.path.join(work, "sfx.pot")
        sfxlang.main(["sfxlang.py", "pot", pot])
        entries, _ = sfxlang.read_po(pot)
        self.assertEqual(set(entries), {(e.context, e.english) for e in sfxlang.english_entries()})
        contexts = {c for c, _ in entries}
        # loaded but kept English, and never loaded: not for translation
        for number in (1013, 1066, 2016, 1029, 1057):
            self.assertNotIn("string %d" % number, contexts)
        self.assertIn("string 1039", contexts)  # the piece after a loaded one


if __name__ == "__main__":
    unittest.main()
