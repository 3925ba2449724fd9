"""The one table of names that mksfx's tests and the stub's under Wine both
run: every script, the folders on the way included."""

import unicodedata

# 200 characters, 394 bytes in UTF-8 (each component within Linux's 255);
# below a short target folder it stays within Windows' 259.
LONG = "ж" * 100 + "/" + "ж" * 95 + ".txt"
NAMES = {
    "plain.txt": b"ascii\n",
    "café": b"latin-1\n",
    "Übung/ä.txt": b"umlaut\n",
    "Дмитрий.txt": b"cyrillic\n",
    "日本語/テスト.txt": b"cjk\n",
    "party 🎉.txt": b"astral\n",
    unicodedata.normalize("NFD", "résumé.txt"): b"decomposed\n",
    # the composed form beside it: Windows does not normalise, two names
    "résumé.txt": b"composed\n",
    LONG: b"long\n",
}
assert len(LONG) == 200 and len(LONG.encode()) > 260
