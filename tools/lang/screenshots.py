#!/usr/bin/env python3
"""The dialog in each language under Wine, for docs/: the example folder of
scripts/demo made into a self-extractor, started in the language's locale
(the user's language, as Wine takes it from LC_ALL) and cropped to the
dialog.

    tools/lang/screenshots.py [CODE...]     after scripts/build; all languages
                                            without CODE; writes docs/dialog-CODE.png
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
import sfxlang  # noqa: E402
import sfxtest  # noqa: E402


def main(codes):
    languages = [l for l in sfxlang.languages() if not codes or l[0] in codes]
    with tempfile.TemporaryDirectory(prefix="sfx-shots-") as tmp:
        exe = os.path.join(tmp, "hello-setup.exe")
        subprocess.run([sfxtest.mksfx_path(), "-q", "-o", exe, "--folder", "C:\\Hello", "-C",
                        os.path.join(ROOT, "examples", "hello"), "."], check=True)
        for code, po_name, _ in languages:
            bmp = os.path.join(tmp, code + ".bmp")
            r = sfxtest.drive(exe, ["dialog", "shot:" + sfxtest.winpath(bmp), "click:2"],
                              locale=po_name + ".UTF-8")
            r.assert_ok()
            x, y, w, h = r.dialogs[0].rect
            png = os.path.join(ROOT, "docs", "dialog-%s.png" % code)
            subprocess.run(["convert", bmp, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-strip", png],
                           check=True)
            print(png)


if __name__ == "__main__":
    main(sys.argv[1:])
