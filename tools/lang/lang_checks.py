"""The checks over every language's texts that need no window system
(sfxlang.py check; the sizes on the screen are measured under Wine by
tests/ui/dialog_fit.cpp):

- the same formatting placeholders, in the same order, as the English text
  (the system's formatter takes its arguments in order);
- a piece of a chain ("!" at its start) stays one, and a whole text stays whole;
- the command-line words the English names (-AUTO, -PASSWORDFILE=, ...) stay;
- no text is empty;
- each control of a dialog that has a key letter ("&") in English has one,
  and no two controls of a dialog share one;
- a text fits the buffer it is formatted into, with the longest arguments
  that place gives it, as the English does; where the code shows a shorter
  text when the whole one does not fit, the room left for the argument is
  only reported.

Texts a .po file lacks, or whose English has changed since, are listed: they
show in English. Exit code 1 on any fault of the others."""

import os
import re
import sys

import sfxlang

PLACEHOLDER = re.compile(r"%[-#0 +]*\d*(?:\.\d+)?(?:l|h)?[a-zA-Z%]")
OPTION_WORD = re.compile(r"(?<![\w-])-[A-Z]{3,}=?")


def placeholders(text):
    return PLACEHOLDER.findall(text)


def key_letters(text):
    """The letters after a single "&" (a doubled one is an "&" itself)."""
    return [m[1] for m in re.finditer(r"&(.)", text.replace("&&", "")) if m[1] != "&"]


# ---- the buffers of the code ---------------------------------------------

CONSTANT_FILES = ["src/format/sfx_format.h", "src/state/sfx_state.h", "src/ui/meter.h", "src/ui/main_dialog.cpp",
                  "src/unzip/output_paths.cpp", "src/diag/messages.cpp", "src/startup/relaunch.cpp",
                  "src/startup/password_file.cpp", "src/startup/run_program.cpp"]


def constants():
    """The enum constants of the files above, evaluated in order."""
    values = {}
    for rel in CONSTANT_FILES:
        with open(os.path.join(sfxlang.ROOT, rel), encoding="utf-8") as f:
            text = re.sub(r"//[^\n]*", "", f.read())
        for block in re.findall(r"\benum\b[^{;]*\{([^}]*)\}", text):
            for name, expr in re.findall(r"\b([A-Z][A-Z0-9_]+)\s*=\s*([^,]+)", block):
                try:
                    values[name] = int(eval(expr.strip(), {}, dict(values)))
                except Exception:
                    pass
    return values


def formatting_sites(c):
    """{number: (buffer bytes, [longest argument per placeholder], hard)}:
    where each text is formatted and what it gets. Hard: a text that does
    not fit is an internal error there; otherwise the code shows less."""
    path = c["SFX_PATH_FIELD"] - 1          # a path in a path field
    name = c["SFX_NAME_FIELD"] - 1          # CurrentFileName
    leaf = 3 * 256                          # a name's last part: 256 UTF-16 characters
    number, hex8, count = 11, 8, 10         # %d, %08lx, %lu
    message = c["SFX_MESSAGE_BUFFER"]
    sites = {}
    # ReportMessage: MessageBuffer, the file's name or path.
    for n in (1005, 1006, 1045, 1047, 1053, 1055, 1067, 2002, 2003):
        sites[n] = (message, [], True)
    for n in (1044, 1048, 1051, 1072):
        sites[n] = (message, [name], True)
    sites[1046] = (message, [name, hex8, hex8], True)
    sites[1071] = (message, [name, count, count], True)
    sites[1062] = (message, [3], True)
    sites[1052] = (message - len(" <%d>" % -1), [path], True)   # ReportReadError adds " <code>"
    sites[1001] = (message, [5, 3], True)                        # volumes.cpp: disk, drive
    sites[1002] = (message, [3], True)
    sites[1004] = (message, [5], True)
    sites[1026] = (c["OVERWRITE_PROMPT"], [path], True)
    sites[1050] = (c["SFX_STATUS_TEXT"], [leaf], True)
    text = c["TEXT_BUFFER"]
    sites[1031] = (text, [number], True)
    sites[1032] = (text, [4 * c["SHORT_NAME_MAX"]], True)        # or string 1068: checked apart
    sites[1060] = (text, [5], True)
    sites[1054] = (text, [path], False)                          # the name is cut to fit
    for n in (1070, 1073):
        sites[n] = (c["NOTICE_BUFFER"], [path, 2], False)
    sites[1076] = (c["RUN_NOTICE_BUFFER"], [path], False)
    sites[1024] = (c["RUN_NOTICE_BUFFER"], [number, path], False)
    for n in (1080, 1081, 1082, 1083):
        sites[n] = (c["FILE_NOTICE_BUFFER"], [path], False)
    sites[2001] = (500, [12], False)                              # fatal_report_win32.cpp: the report's name
    sites[2004] = (401, [7, number], False)
    return sites


def fixed_bytes(text):
    """UTF-8 bytes of the text with its placeholders taken out."""
    return len(PLACEHOLDER.sub("", text.replace("%%", "%")).encode("utf-8"))


def room(text, site):
    """Bytes left in the buffer with the longest arguments (negative: short)."""
    size, args, _ = site
    return size - 1 - fixed_bytes(text) - sum(args)


# ---- the checks ------------------------------------------------------------

def check_language(lang, dialogs, sites, limit):
    """(faults, notes) of one language."""
    faults, notes = [], []
    english = {e.context: e.english for e in lang.entries}
    for context, text in sorted(lang.texts.items()):
        source = english[context]
        if placeholders(text) != placeholders(source):
            faults.append("%s: placeholders %s, the English has %s" % (context, placeholders(text), placeholders(source)))
        if text.startswith("!") != source.startswith("!"):
            faults.append('%s: the English %s with "!"' % (context, "begins" if source.startswith("!") else "does not begin"))
        if not text.strip():
            faults.append("%s: empty" % context)
        for word in OPTION_WORD.findall(source):
            if not re.search(r"(?<![\w-])" + re.escape(word), text):
                faults.append("%s: the option word %s is missing" % (context, word))
    for number, dialog in dialogs.items():
        seen = {}
        for key, (_, _, source) in dialog.texts.items():
            context = "dialog %d %s" % (number, key)
            letters = key_letters(lang.text(context))
            if len(letters) != len(key_letters(source)):
                faults.append("%s: %d key letters, the English %d" % (context, len(letters), len(key_letters(source))))
            for letter in letters:
                other = seen.setdefault(letter.casefold(), context)
                if other != context:
                    faults.append("dialog %d: the key letter %s twice (%s, %s)" % (number, letter, other, context))
    # The loader joins a chain into one buffer.
    numbers = sorted(int(c.split()[1]) for c in english if c.startswith("string "))
    for n in numbers:
        if n - 1 in numbers and lang.text("string %d" % (n - 1)).startswith("!"):
            continue
        joined, k = "", n
        while "string %d" % k in english:
            piece = lang.text("string %d" % k)
            joined += piece[1:] if piece.startswith("!") else piece
            if not piece.startswith("!"):
                break
            k += 1
        if len(joined.encode("utf-8")) > limit:
            faults.append("string %d: %d bytes, over the loader's %d" % (n, len(joined.encode("utf-8")), limit))
    for n, site in sorted(sites.items()):
        context = "string %d" % n
        if context not in english:
            continue
        left = room(lang.text(context), site)
        if n == 1032:
            # The name, or string 1068 in its place.
            left = min(left, site[0] - 1 - fixed_bytes(lang.text(context)) - len(lang.text("string 1068").encode("utf-8")))
        if left < 0 and site[2]:
            faults.append("%s: %d bytes too long for its buffer of %d with the longest arguments" % (context, -left, site[0]))
        elif not site[2]:
            notes.append("%s: %d bytes for the argument" % (context, left + site[1][0]))
    return faults, notes


def main():
    dialogs = sfxlang.read_dialogs()
    c = constants()
    sites = formatting_sites(c)
    limit = c["MAX_MESSAGE"]
    english = sfxlang.Language("en", "en", 0x409)
    total = 0
    faults, _ = check_language(english, dialogs, sites, limit)
    for f in faults:
        print("en: FAULT", f)
    total += len(faults)
    for lang in sfxlang.all_languages():
        faults, notes = check_language(lang, dialogs, sites, limit)
        total += len(faults)
        status = "%d texts, %d in English" % (len(lang.entries), len(lang.missing))
        print("%s: %s, %d faults" % (lang.code, status, len(faults)))
        for f in faults:
            print("  FAULT", f)
        for m in lang.missing:
            print("  in English:", m)
        for s in lang.stale:
            print("  no longer in the English:", s)
        if os.environ.get("SFX_LANG_VERBOSE"):
            for n in notes:
                print("  room:", n)
    print("%d faults" % total)
    return 1 if total else 0
