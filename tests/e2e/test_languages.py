"""The dialog in the user's language under Wine: each language's texts in
both dialogs in its own locale, the choice that -LANG= and the file's
default make over the user's language and the fall-backs when the file does
not hold it, a box of the string table, and every text measured against its
control (tests/ui/dialog_fit.cpp) in each locale."""

import os
import subprocess
import sys
import unittest

import sfxtest

sys.path.insert(0, os.path.join(sfxtest.ROOT, "tools", "lang"))
import sfxlang  # noqa: E402

PASSWORD = "pw"
ENGLISH = sfxlang.Language("en", "en", 0x409)
LANGUAGES = {lang.code: lang for lang in sfxlang.all_languages()}
LANGUAGES["en"] = ENGLISH
# The controls of the two dialogs with a text in their templates.
MAIN_CONTROLS = [int(k.split()[1]) for k in sfxlang.read_dialogs()[100].texts]


def locale(lang):
    """The Linux locale of a language's users, as Wine reads it ("de" alone
    is German of Germany)."""
    return "C.UTF-8" if lang.code == "en" else lang.po_name + ".UTF-8"


def dialog_fit_path():
    return sfxtest.require(os.path.join(sfxtest.WIN32_BUILD, "ui", "dialog_fit.exe"), "dialog_fit")


class Languages(sfxtest.SfxTestCase):
    def make(self, name, *options, password=None):
        tree = self.path("tree")
        sfxtest.write_tree(tree, {"a.txt": b"a\n"})
        exe = self.path(name)
        secret = ["--password", password] if password else []
        cmd = [sfxtest.mksfx_path(), "-q", "-o", exe, *secret, *options, "-C", tree, "."]
        r = subprocess.run(cmd, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def shown_language(self, exe, locale, args=None):
        """The language whose text the Unzip button shows."""
        r = self.drive(exe, ["dialog", "click:2"], args=args, locale=locale)
        text = r.dialogs[0].text(1)
        return [c for c, lang in LANGUAGES.items() if lang.text("dialog 100 control 1") == text]

    def test_each_language_in_its_locale(self):
        exe = self.make("setup.exe", password=PASSWORD)
        for code, lang in LANGUAGES.items():
            with self.subTest(language=code):
                r = self.drive(exe, ["dialog", "click:1", "pwdialog", "click:2", "dialog", "click:2"],
                               locale=locale(lang))
                main, password = r.dialogs[0], r.dialogs[1]
                for control in MAIN_CONTROLS:
                    self.assertEqual(main.text(control), lang.text("dialog 100 control %d" % control))
                self.assertEqual(main.text(101), lang.text("string 1032").replace("%s", "setup.exe"))
                self.assertEqual(password.kind, "password")
                self.assertEqual(password.caption, lang.text("dialog 400 caption"))
                for control in (401, 1, 2):
                    self.assertEqual(password.text(control), lang.text("dialog 400 control %d" % control))

    def test_choice_over_the_users_language(self):
        every = self.make("every.exe")
        german = self.make("german.exe", "--languages", "de")
        korean = self.make("korean.exe", "--language", "ko")
        english = self.make("english.exe", "--languages", "en")
        cases = [  # file, locale, command line, the language shown
            (every, "de_DE.UTF-8", "-LANG=fr", "fr"),
            (every, "C.UTF-8", "-LANG=zh-TW", "zh-TW"),
            (every, "ja_JP.UTF-8", "-LANG=en", "en"),
            (every, "de_AT.UTF-8", None, "de"),      # the language's default country
            (every, "es_MX.UTF-8", None, "es"),
            (every, "sv_SE.UTF-8", None, "en"),      # a language it does not hold
            (german, "ja_JP.UTF-8", None, "en"),
            (german, "C.UTF-8", "-LANG=ja", "en"),
            (korean, "de_DE.UTF-8", None, "ko"),     # the file's default over the user's
            (korean, "de_DE.UTF-8", "-LANG=es", "es"),
            (english, "de_DE.UTF-8", None, "en"),
        ]
        for exe, locale, args, code in cases:
            with self.subTest(file=os.path.basename(exe), locale=locale, args=args):
                self.assertEqual(self.shown_language(exe, locale, args), [code])

    def test_boxes_of_the_string_table(self):
        exe = self.make("setup.exe", "--info", "made for a test")
        out = self.path("out")
        ja = LANGUAGES["ja"]
        r = self.drive(exe, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1", "box:ok", "click:2"],
                       args="-LANG=ja", locale="C.UTF-8")
        self.assertEqual(r.boxes[0].text, ja.text("string 1031").replace("%d", "1"))
        self.assertEqual(r.boxes[0].caption, ja.text("string 2000"))
        r = self.drive(exe, ["box:ok"], args="-info -LANG=de", locale="C.UTF-8")
        self.assertEqual(r.boxes[0].text, "made for a test\n\n" + LANGUAGES["de"].text("string 1084"))

    def test_every_text_fits_its_control(self):
        # Every language on an English system (-LANG=), and each on a system
        # of its own language, whose dialog font may differ.
        exe = self.make("setup.exe")
        runs = [("C.UTF-8", [])] + [(locale(lang), ["%04x" % lang.id]) for c, lang in LANGUAGES.items() if c != "en"]
        for system, only in runs:
            with self.subTest(locale=system):
                r = sfxtest.wine_run(dialog_fit_path(), sfxtest.winpath(exe), *only, env={"LC_ALL": system},
                                     timeout=120)
                lines = r.stdout.decode("utf-8", "replace").splitlines()
                self.assertEqual(r.returncode, 0, "\n".join([l for l in lines if "FAIL" in l] or lines[-3:]))
                self.assertRegex(lines[-1], r"^\d+ texts, 0 do not fit$")

if __name__ == "__main__":
    unittest.main()
