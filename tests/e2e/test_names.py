"""Entry names, folders and passwords in every script. The stub's texts are
UTF-8 (its manifest's code page setting): names with flag bit 11 or an
Info-ZIP Unicode Path field arrive as they were written, names of old
writers as the machine's ANSI page shows them, exactly as before. A second
build of the stub without the setting (sfxstub_legacy.exe) is Windows
before 10 1903: names without a form in its page are refused, never written
as "?" or as a best-fit look-alike."""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

import sfxtest
import zipbuild

LEGACY_STUB = os.path.join(sfxtest.WIN32_BUILD, "sfxstub_legacy.exe")
SFXNATIVE = os.path.join(sfxtest.HOST_BUILD, "sfxnative")

# 200 characters, 395 bytes of UTF-8 (in two parts: Linux holds a name of at
# most 255 bytes)
LONG = "é" * 100 + "/" + "é" * 95 + ".txt"
NAMES = ["plain.txt", "café.txt", "Übung/ä.txt", "Дмитрий/письмо.txt", "日本/東京.txt", "party 🎉.txt",
         "cafe\u0301.txt", LONG]
CANT_CREATE = "Can't create output file: {}"


def data_of(name):
    return name.encode() + b"\n"


def unicode_path_field(stored, name):
    utf8 = name.encode()
    return struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(stored)) + utf8


def with_flag(names):
    """python's zipfile: flag bit 11 on every name that is not ASCII."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.writestr(n, data_of(n))
    return buf.getvalue()


def with_field(names, stored_as=lambda n: n.encode("ascii", "replace")):
    """A Windows writer's archive: the names in its OEM page (here "?" for
    what it lacks) and their UTF-8 in a Unicode Path field."""
    entries = []
    for n in names:
        stored = stored_as(n)
        e = zipbuild.Entry(stored, data_of(n))
        e.extra = unicode_path_field(stored, n)
        entries.append(e)
    return zipbuild.build(entries)


def plain(names, encoding):
    """An old writer's archive: bytes of a code page, neither flag nor field."""
    return zipbuild.build([zipbuild.Entry(n.encode(encoding), data_of(n)) for n in names])


def files_below(root):
    found = {}
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as h:
                found[os.path.relpath(path, root)] = h.read()
    return found


class NamesCase(sfxtest.SfxTestCase):
    def raw(self, archive, stub=None, name="t.exe", **kw):
        with open(stub or sfxtest.stub_path(), "rb") as f:
            data = zipbuild.raw_sfx(f.read(), archive, **kw)
        exe = self.path(name)
        with open(exe, "wb") as f:
            f.write(data)
        return exe

    def auto(self, exe, out, exit_code=0, steps=(), **kw):
        return self.drive(exe, [*steps, f"exit:{exit_code}"], args=f'-AUTO "{sfxtest.winpath(out)}"', **kw)

    def native(self, exe, out):
        r = subprocess.run([sfxtest.require(SFXNATIVE, "sfxnative"), exe, out], capture_output=True, timeout=60)
        return r.returncode, r.stderr.decode(errors="replace")


    def short_folder(self):
        """A folder of a few characters, so that the long name still makes a
        path Windows can hold."""
        folder = tempfile.mkdtemp(prefix="n", dir="/tmp")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


class UnicodeNames(NamesCase):
    def test_every_script_arrives_as_written(self):
        expected = {n.replace("/", os.sep): data_of(n) for n in NAMES}
        for kind, archive in (("flag bit 11", with_flag(NAMES)), ("Unicode Path field", with_field(NAMES))):
            with self.subTest(kind=kind):
                exe = self.raw(archive, name=f"{kind[:4]}.exe")
                out = os.path.join(self.short_folder(), "s")
                self.auto(exe, out)
                self.assertEqual(files_below(out), expected)
                native = os.path.join(self.short_folder(), "n")
                self.assertEqual(self.native(exe, native), (0, ""))
                self.assertEqual(files_below(native), expected)

    def test_a_field_for_other_bytes_is_passed_over(self):
        # Its CRC is not that of the stored name: a later tool renamed the
        # entry, and the stored bytes (of the machine's page) are the name.
        e = zipbuild.Entry("caf\xe9.txt", b"x")
        e.extra = unicode_path_field(b"other", "日本.txt")
        out = self.path("out")
        self.auto(self.raw(zipbuild.build([e])), out)
        self.assertEqual(files_below(out), {"café.txt": b"x"})

    def test_malformed_utf8_is_refused_naming_the_entry(self):
        for stored in (b"caf\xe9.txt", b"\xc0\xaf.txt", b"\xed\xa0\x80.txt"):
            with self.subTest(stored=stored):
                bad = zipbuild.Entry(stored, b"bad", flags=0x800)
                out = self.path("out" + stored.hex())
                r = self.auto(self.raw(zipbuild.build([zipbuild.Entry("first.txt", b"1"), bad])), out,
                              exit_code=2, steps=["box:ok"])
                self.assertTrue(r.boxes[0].text.startswith("Can't create output file: "), r.boxes[0].text)
                self.assertEqual(files_below(out), {"first.txt": b"1"})
                native = self.path("native" + stored.hex())
                code, err = self.native(self.raw(zipbuild.build([bad]), name="n.exe"), native)
                self.assertEqual(code, 2, err)
                self.assertEqual(files_below(native), {})


class OldWriters(NamesCase):
    def test_names_without_flag_or_field_unzip_as_before(self):
        # CP1252 from a Windows tool, CP437 from a DOS one: the bytes as the
        # machine's page (1252 here) shows them, by the stub with the UTF-8
        # setting and by the one without it alike.
        cases = [("cp1252", ["caf\xe9.txt", "\xdcbung/\xe4.txt"]), ("cp437", ["caf\xe9.txt", "\xe4.txt"])]
        for encoding, names in cases:
            archive = plain(names, encoding)
            want = {n.encode(encoding).decode("cp1252"): data_of(n) for n in names}
            for stub in (sfxtest.stub_path(), LEGACY_STUB):
                with self.subTest(encoding=encoding, stub=os.path.basename(stub)):
                    out = self.path(encoding + os.path.basename(stub))
                    self.auto(self.raw(archive, stub=stub, name=encoding + ".exe"), out)
                    self.assertEqual(files_below(out), {k.replace("/", os.sep): v for k, v in want.items()})


class LegacyCodePage(NamesCase):
    """The stub without the UTF-8 setting, on a Western machine (1252)."""

    def test_latin1_names_arrive(self):
        names = ["café.txt", "Übung/ä.txt"]
        for kind, archive in (("flag", with_flag(names)), ("field", with_field(names))):
            with self.subTest(kind=kind):
                out = self.path(kind)
                self.auto(self.raw(archive, stub=sfxtest.require(LEGACY_STUB), name=kind + ".exe"), out)
                self.assertEqual(files_below(out), {n.replace("/", os.sep): data_of(n) for n in names})

    def test_names_without_a_form_are_refused(self):
        # A CJK name has no form in 1252; U+FF0E (fullwidth full stop) and
        # U+2215 (division slash) have best-fit forms "." and "/", which
        # would make the name a parent folder or another path.
        cases = [("日本.txt", "??.txt"), ("\uff0e\uff0e/x.txt", "??/x.txt"), ("a\u2215b.txt", "a?b.txt"),
                 ("caf\u00e9\u65e5.txt", "café?.txt")]
        for name, shown in cases:
            with self.subTest(name=name):
                out = self.path("out" + str(len(os.listdir(self.tmp))))
                archive = with_flag(["before.txt", name, "after.txt"])
                r = self.auto(self.raw(archive, stub=LEGACY_STUB), out, exit_code=2, steps=["box:ok"])
                self.assertEqual(r.boxes[0].text, CANT_CREATE.format(shown))
                self.assertEqual(r.boxes[0].icon, "error")
                self.assertEqual(files_below(out), {"before.txt": data_of("before.txt")})
                self.assertEqual(os.listdir(out), ["before.txt"])


class StartedFolderNames(NamesCase):
    """The started file's folder and the temporary folder in Cyrillic and
    CJK: the private copy runs, the files arrive, its folder is removed."""

    def test_relaunch_from_folders_in_other_scripts(self):
        for script in ("Дмитрий", "日本語"):
            with self.subTest(script=script):
                start = self.path("start " + script)
                temp = self.path("temp " + script)
                out = self.path("out " + script)
                os.makedirs(start)
                os.makedirs(temp)
                exe = os.path.join(start, script + ".exe")
                shutil.copy(self.raw(with_flag(["a.txt", script + "/b.txt"])), exe)
                env = {"TMP": sfxtest.winpath(temp), "TEMP": sfxtest.winpath(temp)}
                r = self.drive(exe, ["dialog", "exit:0"], args=f'-AUTO "{sfxtest.winpath(out)}"', env=env)
                self.assertEqual(r.dialogs[0].process, "other")  # the private copy's
                self.assertEqual(files_below(out), {"a.txt": data_of("a.txt"),
                                                    os.path.join(script, "b.txt"): data_of(script + "/b.txt")})
                self.assertEqual(os.listdir(temp), [])

    def test_relative_target_lands_beside_a_started_file_in_cyrillic(self):
        start = self.path("Дмитрий")
        temp = self.path("временная")
        os.makedirs(start)
        os.makedirs(temp)
        exe = os.path.join(start, "setup.exe")
        shutil.copy(self.raw(with_flag(["日本.txt"])), exe)
        env = {"TMP": sfxtest.winpath(temp), "TEMP": sfxtest.winpath(temp)}
        self.drive(exe, ["exit:0"], args="-AUTO out", env=env)
        self.assertEqual(files_below(os.path.join(start, "out")), {"日本.txt": data_of("日本.txt")})
        self.assertEqual(os.listdir(temp), [])


class Passwords(NamesCase):
    def test_typed_password_opens_utf8_and_legacy_encryptions(self):
        # zip -P with the password's UTF-8 bytes (as mksfx encrypts) or its
        # CP1252 bytes (as a Windows tool took it), typed into the dialog of
        # either stub: the typed form first, then the other one.
        src = self.path("src")
        os.makedirs(src)
        with open(os.path.join(src, "secret.txt"), "wb") as f:
            f.write(b"inside\n")
        for encoding in ("utf-8", "cp1252"):
            archive = self.path(encoding + ".zip")

            def make():
                if os.path.exists(archive):
                    os.remove(archive)
                subprocess.run([b"zip", b"-q", b"-P", "äpfel".encode(encoding), archive.encode(), b"secret.txt"],
                               cwd=src, check=True)
                return archive

            sfxtest.refusing(make, "wrong")
            with open(archive, "rb") as f:
                data = f.read()
            for stub in (sfxtest.stub_path(), LEGACY_STUB):
                with self.subTest(encoding=encoding, stub=os.path.basename(stub)):
                    exe = self.raw(data, stub=stub, name=f"{encoding}-{os.path.basename(stub)}", flags=0x100)
                    out = self.path(f"out-{encoding}-{os.path.basename(stub)}")
                    r = self.drive(exe, ["password:äpfel", "exit:0"], args=f'-AUTO "{sfxtest.winpath(out)}"')
                    self.assertEqual(files_below(out), {"secret.txt": b"inside\n"})
                    self.assertEqual(r.boxes, [])


class FolderTexts(NamesCase):
    def test_unicode_folder_typed_and_given_to_auto(self):
        archive = with_flag(["日本.txt"])
        exe = self.raw(archive)
        typed = self.path("Папка 日本")
        self.drive(exe, ["dialog", f"set:106={sfxtest.winpath(typed)}", "click:1", "box:ok", "click:2", "exit:0"])
        self.assertEqual(files_below(typed), {"日本.txt": data_of("日本.txt")})
        quoted = self.path("Ünïcödé фолдер")
        self.auto(exe, quoted)
        self.assertEqual(files_below(quoted), {"日本.txt": data_of("日本.txt")})

    def test_unicode_folder_browsed(self):
        # On C:, whose tree is short; the folders exist already, as browsing
        # needs. The second path is 154 characters, 283 bytes of UTF-8: more
        # than an A call's MAX_PATH bytes hold.
        drive_c = os.path.join(sfxtest.wine_prefix(), "drive_c")
        if not os.path.isdir(drive_c):
            sfxtest.wine_run(sfxtest.driver_path())  # the first run makes the prefix
        exe = self.raw(with_flag(["日本.txt"]))
        for folders in (["Привет 世界 ü"], ["Привет 世界 ü", "Ж" * 120]):
            with self.subTest(folders=folders):
                holder = tempfile.mkdtemp(prefix="browse-", dir=drive_c)
                self.addCleanup(shutil.rmtree, holder, True)
                chosen = os.path.join(holder, *folders)
                os.makedirs(chosen)
                shown = sfxtest.winpath(chosen)
                r = self.drive(exe, ["dialog", "click:115", f"browse:{shown}", "box:ok",
                                     f"text:106={shown}", "click:1", "box:ok", "click:2", "exit:0"])
                self.assertEqual(r.browsed, [folders[-1]])
                self.assertEqual(files_below(chosen), {"日本.txt": data_of("日本.txt")})

    def test_auto_folder_limit_counts_characters(self):
        # 150 characters, 300 bytes: within the 260 characters -AUTO takes
        # (a folder of bytes would be refused and the run not started).
        out = os.path.join(self.short_folder(), "Ж" * 100, "Ж" * 50)
        self.auto(self.raw(with_flag(["日本.txt"])), out)
        self.assertEqual(files_below(out), {"日本.txt": data_of("日本.txt")})

    def test_instruction_and_overwrite_prompt_show_unicode_names(self):
        start = self.path("start")
        os.makedirs(start)
        # 24 characters (more bytes): whole in the instruction text; 25: not.
        for name, shown in (("Ж" * 20 + ".exe", "Ж" * 20 + ".exe"), ("Ж" * 21 + ".exe", "this self-extractor file")):
            with self.subTest(name=name):
                out = self.path(f"out{len(name)}")
                os.makedirs(os.path.join(out, "Дм"))
                with open(os.path.join(out, "Дм", "日本.txt"), "wb") as f:
                    f.write(b"old")
                exe = os.path.join(start, name)
                shutil.copy(self.raw(with_flag(["Дм/first 日本.txt", "Дм/日本.txt"])), exe)
                shot = os.path.join(sfxtest.artifacts_dir(), f"names-overwrite-{len(name)}.bmp")
                # The status line names the file written before the prompt.
                r = self.drive(exe, ["dialog", f"set:106={sfxtest.winpath(out)}", "click:1", "peekbox",
                                     "text:109=Unzipping first 日本.txt", f"shot:{shot}", "answer:no", "box:ok",
                                     "click:2", "exit:0"])
                d = r.dialogs[0]
                self.assertEqual(d.text(101), f"To unzip all files in {shown} to the specified folder press the "
                                              "Unzip button.")
                self.assertEqual(d.caption, "Tavrel Self-Extractor - " + name)
                target = sfxtest.winpath(os.path.join(out, "Дм", "日本.txt"))
                self.assertEqual(r.boxes[0].text, f"File {target} already exists.  Overwrite file?")
                with open(os.path.join(out, "Дм", "日本.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"old")

    def test_help_cuts_a_long_name_between_characters(self):
        # 124 Cyrillic characters after an "a" (253 bytes; a Linux name holds
        # 255): too long for the Help box's 500 bytes, cut after a whole
        # character, where a cut by bytes would split one in two.
        name = "a" + "Ж" * 124 + ".exe"
        target = os.path.join(sfxtest.wine_prefix(), "drive_c", name)
        shutil.copy(self.raw(with_flag(["a.txt"])), target)
        self.addCleanup(os.remove, target)
        # Run in place: a private copy's path would not fit.
        r = self.drive(target, ["dialog", "click:104", "box:ok", "command:2", "exit:0"], args="-run=1")
        text = r.boxes[0].text
        shown = text[len("To unzip all files in "):text.index(" press the")]
        self.assertTrue(shown.endswith("..."), text)
        self.assertRegex(shown, "^aЖ+\\.\\.\\.$")
        self.assertLessEqual(len(text.encode()), 499)
        self.assertGreater(len(text.encode()), 499 - 2)


if __name__ == "__main__":
    unittest.main()
