#!/usr/bin/env python3
"""The stub's texts in other languages: gettext files in, resources and
checks out.

    sfxlang.py pot OUT.pot      the template for translators, from the English
                                resources (the build writes build/win32/lang/sfx.pot)
    sfxlang.py rc OUT.rc        every language's string table and dialogs, for
                                the resource compiler (mksfx carries the result)
    sfxlang.py check            the checks over every language; exit 1 on a fault
    sfxlang.py texts CODE       the resolved texts of one language, as JSON

The English texts are read where the stub takes them: the string table
(src/resources/message_table.inc) and the dialogs of src/resources/sfxstub.rc.
A language's .po file under src/resources/po gives its translations, matched
by context and English text; a text it lacks, or whose English has changed
since, stays English (and the check lists it).

Not translated, though loaded (KEPT_ENGLISH below): the keywords that the
command line is compared with, the name of the TEMP folder made in the
Windows folder, and the lines of the internal-error report file, which go to
the maker's support. Texts the code never loads (numbers without a name in
src/diag/messages.h, and the pieces of their chains) are left out of every
language.
"""

import json
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RESOURCES = os.path.join(ROOT, "src", "resources")
PO_DIR = os.path.join(RESOURCES, "po")
MESSAGE_TABLE = os.path.join(RESOURCES, "message_table.inc")
STUB_RC = os.path.join(RESOURCES, "sfxstub.rc")
RESOURCE_IDS = os.path.join(RESOURCES, "resource_ids.h")
MESSAGE_IDS = os.path.join(ROOT, "src", "diag", "messages.h")
LANGUAGES_H = os.path.join(ROOT, "src", "format", "ui_languages.h")

KEPT_ENGLISH = {
    1007: "the keyword -NOAUTO, compared with the command line",
    1013: "the keyword -AUTO, compared with the command line",
    1077: "the keyword -OVERWRITE, compared with the command line",
    1078: "the keyword -KEEP, compared with the command line",
    1079: "the keyword -PASSWORDFILE=, compared with the command line",
    1009: "the keyword -SILENT, compared with the command line",
    1010: "the keyword -PROGRESS, compared with the command line",
    1011: "the keyword -LOG=, compared with the command line",
    1012: "the keyword -LANG=, compared with the command line",
    1066: "the name of the folder made in the Windows folder",
}
KEPT_ENGLISH.update({n: "a line of the internal-error report file" for n in range(2005, 2018)})

# What translators need to know of a text: where it shows and what its
# placeholders receive.
NOTES = {
    1001: "%d: the disk's number; %s: the drive, as A:",
    1002: "%s: the drive, as A:",
    1004: "%d: the disk's number",
    1008: "the dialog's caption when the file was made as a setup without a title",
    1023: "the status line of the dialog",
    1024: "%d: the system's error number; %s: the program's path",
    1026: "%s: the file's path. Yes replaces it, No keeps it, Cancel ends the run",
    1031: "the status line and a box; %d: the number of files",
    1032: "the instruction at the top of the dialog, 162 x 24 dialog units (three lines); "
          "%s: the file's name (at most 24 characters) or string 1068. Name the Unzip button as "
          "dialog 100 control 1 does",
    1038: "the first piece of the box; string 1039 follows it",
    1044: "%s: the file's path",
    1046: "%s: the file's name; the two %08lx: CRC values in hexadecimal",
    1048: "%s: a folder's path",
    1050: "the status line and the progress meter while a file is unzipped; %s: its name",
    1051: "%s: the file's name",
    1052: "%s: the self-extractor's path",
    1054: "the Help box; %s: the file's name. Name the button and the field as dialog 100 "
          "(controls 1 and 105) do",
    1060: "the About box; %s: the build number",
    1062: "%s: the drive, as D:",
    1065: "the title inside the folder browser",
    1068: "stands for a file name over 24 characters in string 1032",
    1070: "%s: the temporary folder",
    1071: "%s: the file's name; the two %lu: byte counts",
    1072: "%s: the file's name",
    1073: "%s: the temporary folder; %d: how many names were tried",
    1074: "-AUTO is the command-line option: keep it as it is",
    1075: "-AUTO is the command-line option: keep it as it is",
    1076: "%s: the program's path",
    1080: "%s: the password file's path",
    1081: "%s: the password file's path",
    1082: "%s: the password file's path",
    1083: "%s: the password file's path",
    1084: "the -info box, after the file's info text: keep every option word (-AUTO, -NOAUTO, "
          "-OVERWRITE, -KEEP, -PASSWORDFILE=) as it is",
    2000: "the caption of every box",
    2001: "%s: the report file's name",
    2004: "%s: the module; %d: the line",
}


# ---- reading the English --------------------------------------------------

def c_unescape(body):
    """The text of a C string literal's body (\\xHH as C reads it: all hex
    digits that follow)."""
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 2:j], 16)))
            i = j
        else:
            out.append(simple[e])
            i += 2
    return "".join(out)


def rc_unescape(literal):
    """The text of a resource-script string literal, quotes included."""
    return c_unescape(literal[1:-1].replace('""', '\\"'))


def rc_escape(text):
    """text as a resource-script string literal (UTF-8 under code_page(65001))."""
    body = text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")
    return '"' + body + '"'


def read_ids():
    ids = {"IDOK": 1, "IDCANCEL": 2}
    with open(RESOURCE_IDS, encoding="utf-8") as f:
        for name, value in re.findall(r"^#define\s+(\w+)\s+(\d+)", f.read(), re.M):
            ids[name] = int(value)
    return ids


def read_message_table():
    """[(number, text, line)] in the table's order."""
    out = []
    with open(MESSAGE_TABLE, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            m = re.match(r'MSG\((\d+), "(.*)"\)\s*$', line)
            if m:
                out.append((int(m[1]), c_unescape(m[2]), n))
    return out


def used_numbers(table):
    """The numbers the code loads: those named in messages.h, and the pieces
    that a named text's chain ("!" at its start) goes on with."""
    with open(MESSAGE_IDS, encoding="utf-8") as f:
        named = {int(n) for n in re.findall(r"\bMSG_\w+\s*=\s*(\d+)", f.read())}
    texts = {n: t for n, t, _ in table}
    used = set()
    for n in named:
        while n in texts:
            used.add(n)
            if not texts[n].startswith("!"):
                break
            n += 1
    return used


CONTROL = re.compile(r'^(\s*)(\w+)\s+("(?:[^"]|"")*")\s*,\s*(\w+)\s*,(.*)$')


def read_dialogs():
    """{dialog number: Dialog} from the stub's resource script."""
    ids = read_ids()
    with open(STUB_RC, encoding="utf-8") as f:
        lines = f.read().split("\n")
    dialogs, i = {}, 0
    while i < len(lines):
        m = re.match(r"^(\w+)\s+DIALOGEX\b", lines[i])
        if not m:
            i += 1
            continue
        start = i
        while lines[i].strip() != "END":
            i += 1
        dialogs[ids[m[1]]] = Dialog(ids[m[1]], lines[start:i + 1], start + 1, ids)
        i += 1
    return dialogs


class Dialog:
    """A DIALOGEX block and the texts in it, each by the key "caption" or
    "control ID"; rendered again with other texts."""

    def __init__(self, number, lines, first_line, ids):
        self.number, self.lines, self.first_line = number, lines, first_line
        self.texts = {}      # key -> (line index, literal, English text)
        self.controls = {}   # key -> (statement, id name, width, height, styles)
        for k, line in enumerate(lines):
            m = re.match(r'^(\s*)CAPTION\s+("(?:[^"]|"")*")\s*$', line)
            if m:
                self.texts["caption"] = (k, m[2], rc_unescape(m[2]))
                continue
            m = CONTROL.match(line)
            if not m or m[2] in ("FONT", "STYLE", "EXSTYLE"):
                continue
            text = rc_unescape(m[3])
            key = "control %d" % ids[m[4]]
            fields = [x.strip() for x in m[5].split(",")]
            # CONTROL text, id, class, style, x, y, w, h; the others text, id, x, y, w, h [, style]
            geometry, styles = (fields[2:6], fields[1]) if m[2] == "CONTROL" else (fields[0:4], ",".join(fields[4:]))
            self.controls[key] = (m[2], m[4], int(geometry[2]), int(geometry[3]), styles)
            if text:
                self.texts[key] = (k, m[3], text)

    def render(self, translated):
        """The block with translated[key] in place of each text it names."""
        lines = list(self.lines)
        for key, (k, literal, _) in self.texts.items():
            if key in translated:
                lines[k] = lines[k].replace(literal, rc_escape(translated[key]), 1)
        return "\n".join(lines)


class Entry:
    def __init__(self, context, english, ref, comment, flags=()):
        self.context, self.english, self.ref, self.comment, self.flags = context, english, ref, comment, flags


def english_entries():
    """Every text that the languages translate, in a stable order."""
    entries = []
    table = read_message_table()
    used = used_numbers(table)
    rel = lambda p: os.path.relpath(p, ROOT)
    for n, text, line in table:
        if n not in used or n in KEPT_ENGLISH:
            continue
        flags = ("c-format",) if re.search(r"%[^%]", text.replace("%%", "")) else ()
        comment = NOTES.get(n, "")
        if text.startswith("!"):
            comment += ('; ' if comment else '') + 'a piece: keep the "!" at its start, string %d goes on after it' % (n + 1)
        entries.append(Entry("string %d" % n, text, rel(MESSAGE_TABLE), comment, flags))
    for number, dialog in sorted(read_dialogs().items()):
        for key, (k, _, text) in dialog.texts.items():
            if key == "caption":
                comment = "dialog %d, its caption" % number
            else:
                statement, name, width, height, _ = dialog.controls[key]
                comment = "dialog %d, %s %s, %d x %d dialog units" % (number, statement, name, width, height)
                if "&" in text.replace("&&", ""):
                    comment += "; the letter after & is its key: one of its own within the dialog"
            entries.append(Entry("dialog %d %s" % (number, key), text, rel(STUB_RC), comment))
    return entries


def languages():
    """[(code, po name, language id)] as format/ui_languages.h lists them."""
    with open(LANGUAGES_H, encoding="utf-8") as f:
        return [(c, p, int(i, 16)) for c, p, i in re.findall(r'X\("([\w-]+)", "(\w+)", (0x[0-9A-Fa-f]+)\)', f.read())]


# ---- gettext files --------------------------------------------------------

PO_ESCAPES = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\t": "\\t", "\r": "\\r"}


def po_quote(text):
    return '"' + "".join(PO_ESCAPES.get(c, c) for c in text) + '"'


def po_string(keyword, text):
    """keyword "text", split after each line feed and at about 76 columns."""
    pieces = []
    for line in re.split(r"(?<=\n)", text):
        while len(line) > 70:
            cut = line.rfind(" ", 0, 70)
            cut = 70 if cut < 1 else cut + 1
            pieces.append(line[:cut])
            line = line[cut:]
        if line:
            pieces.append(line)
    if len(pieces) <= 1 and len(keyword) + len(text) < 72:
        return "%s %s\n" % (keyword, po_quote(text))
    return "%s \"\"\n" % keyword + "".join(po_quote(p) + "\n" for p in pieces)


def po_unquote(s):
    out, i = [], 0
    back = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"'}
    s = s[1:-1]
    while i < len(s):
        if s[i] == "\\":
            out.append(back[s[i + 1]])
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def read_po(path):
    """{(context, English): (translation, fuzzy)} and the header's fields."""
    entries, header = {}, {}
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        fields, current, fuzzy = {}, None, False
        for line in block.split("\n"):
            line = line.strip()
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            if not line or line.startswith("#"):
                continue
            m = re.match(r'^(msgctxt|msgid|msgstr)\s+(".*")$', line)
            if m:
                current = m[1]
                fields[current] = po_unquote(m[2])
            elif line.startswith('"') and current:
                fields[current] += po_unquote(line)
            else:
                raise ValueError("%s: cannot read %r" % (path, line))
        if "msgid" not in fields:
            continue
        if fields["msgid"] == "" and "msgctxt" not in fields:
            for h in fields.get("msgstr", "").split("\n"):
                if ":" in h:
                    k, v = h.split(":", 1)
                    header[k.strip()] = v.strip()
            continue
        entries[(fields.get("msgctxt"), fields["msgid"])] = (fields.get("msgstr", ""), fuzzy)
    return entries, header


def pot_text():
    out = ['# The texts of the stub, for translation. Made by tools/lang/sfxlang.py pot\n'
           '# from the English resources; do not edit.\n'
           'msgid ""\n'
           'msgstr ""\n'
           '"Project-Id-Version: Tavrel Self-Extractor\\n"\n'
           '"MIME-Version: 1.0\\n"\n'
           '"Content-Type: text/plain; charset=UTF-8\\n"\n'
           '"Content-Transfer-Encoding: 8bit\\n"\n']
    for e in english_entries():
        lines = ("#. %s\n" % e.comment if e.comment else "") + "#: %s\n" % e.ref
        if e.flags:
            lines += "#, %s\n" % ", ".join(e.flags)
        lines += po_string("msgctxt", e.context) + po_string("msgid", e.english) + 'msgstr ""\n'
        out.append(lines)
    return "\n".join(out)


# ---- a language's texts ---------------------------------------------------

class Language:
    """The resolved texts of one language: the translation where its .po file
    has one for the current English, else the English."""

    def __init__(self, code, po_name, language_id):
        self.code, self.po_name, self.id = code, po_name, language_id
        self.path = os.path.join(PO_DIR, po_name + ".po")
        po, self.header = read_po(self.path) if os.path.exists(self.path) else ({}, {})
        self.entries = english_entries()
        current = {(e.context, e.english) for e in self.entries}
        self.texts, self.missing = {}, []
        for e in self.entries:
            text, fuzzy = po.get((e.context, e.english), ("", False))
            if text and not fuzzy:
                self.texts[e.context] = text
            else:
                self.missing.append(e.context)
        self.stale = sorted(c for (c, m) in po if (c, m) not in current)

    def text(self, context):
        """The text shown for context: the translation, or the English."""
        if context in self.texts:
            return self.texts[context]
        return next(e.english for e in self.entries if e.context == context)


def all_languages():
    return [Language(*l) for l in languages()]


def rc_text():
    """One resource script with every language's string table and dialogs.
    The system looks a text up by its block of sixteen, and takes a text
    missing from the language's block from no other language: each block of
    a language holds every text of it that the code loads, the English one
    where the language has none. A block whose texts are all the English
    ones is left out: the lookup then ends at another language's block of
    the same English texts."""
    table = read_message_table()
    used = used_numbers(table)
    dialogs = read_dialogs()
    out = ["// Generated by tools/lang/sfxlang.py from src/resources/po; do not edit.",
           "#pragma code_page(65001)", "#include <windows.h>", '#include "resource_ids.h"', ""]
    for lang in all_languages():
        out.append("LANGUAGE %d, %d" % (lang.id & 0x3FF, lang.id >> 10))
        out.append("STRINGTABLE\nBEGIN")
        texts = {n: lang.texts.get("string %d" % n, english) for n, english, _ in table if n in used}
        english = {n: t for n, t, _ in table}
        for n, text in texts.items():
            if any(texts[k] != english[k] for k in texts if k >> 4 == n >> 4):
                out.append("    %d, %s" % (n, rc_escape(text)))
        out.append("END\n")
        for number, dialog in sorted(dialogs.items()):
            translated = {key: lang.texts["dialog %d %s" % (number, key)]
                          for key in dialog.texts if "dialog %d %s" % (number, key) in lang.texts}
            out.append(dialog.render(translated) + "\n")
    return "\n".join(out)


def main(argv):
    if len(argv) == 3 and argv[1] in ("pot", "rc"):
        text = pot_text() if argv[1] == "pot" else rc_text()
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if len(argv) == 2 and argv[1] == "check":
        import lang_checks
        return lang_checks.main()
    if len(argv) == 3 and argv[1] == "texts":
        lang = next(Language(*l) for l in languages() if l[0] == argv[2])
        json.dump({e.context: lang.text(e.context) for e in lang.entries}, sys.stdout, ensure_ascii=False, indent=1)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
