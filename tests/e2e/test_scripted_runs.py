"""Runs that never wait: after "-AUTO folder" a script says what to do with
the files that are there (-OVERWRITE, -KEEP) and where the password is
(-PASSWORDFILE=file). No box and no dialog waits for a person then; what
went wrong is said by a message at start-up or by the exit code."""

import os
import unittest

import sfxtest
from dialog_support import drive_watched, make_app

FILES = {"a.txt": b"alpha new\n", "sub/b.txt": b"beta new\n" * 50, "sub/c.bin": bytes(range(256)) * 8,
         "fresh.txt": b"only in the archive\n"}
# The folder the runs go into, full of files of the same names but fresh.txt.
OLD = {"a.txt": b"alpha old\n", "sub/b.txt": b"beta old\n", "sub/c.bin": b"old"}
PASSWORD = "s3cret w0rd"
MISSING = "The password file {} does not exist.\n\nNothing was unzipped."
UNREADABLE = "The password file {} cannot be read.\n\nNothing was unzipped."
EMPTY = "The password file {} holds no password on its first line.\n\nNothing was unzipped."
TOO_LONG = "The password in the file {} is longer than 254 bytes.\n\nNothing was unzipped."

NEW_TREE = {**FILES, "sub": None}
KEPT_TREE = {**OLD, "fresh.txt": FILES["fresh.txt"], "sub": None}


class ScriptedRuns(sfxtest.SfxTestCase):
    def full_folder(self, name):
        out = self.path(name)
        sfxtest.write_tree(out, OLD)
        return out

    def run_unattended(self, app, args, code):
        # Only the end is waited for: a box or a dialog that waited would
        # hold the run past the deadline and fail the step.
        run = drive_watched(self, app, [f"exit:{code}"], args=args)
        self.assertEqual(run.result.boxes, [])
        return run

    def test_existing_files_replaced_or_kept_without_asking(self):
        w = sfxtest.winpath
        cases = [
            # stub options, the words after the folder, exit code, the folder afterwards
            ([], "-OVERWRITE", 0, NEW_TREE),
            ([], "-KEEP", 4, KEPT_TREE),
            ([], "-overwrite -keep", 4, KEPT_TREE),  # the last word counts
            # the script's word wins over the maker's
            (["--overwrite"], "-KEEP", 4, KEPT_TREE),
            (["--auto"], "-Overwrite", 0, NEW_TREE),
        ]
        for i, (options, words, code, tree) in enumerate(cases):
            with self.subTest(options=options, words=words):
                out = self.full_folder(f"out{i}")
                app = make_app(self, FILES, *options, name=f"app{i}.exe")
                self.run_unattended(app, f"-AUTO {w(out)} {words}", code)
                self.assertEqual(sfxtest.read_tree(out), tree)
                self.assertEqual([n for n in os.listdir(os.path.join(out, "sub")) if n.startswith("~sfx")], [])

    def encrypted_app(self, name="enc.exe", password=PASSWORD, password_file=None):
        if password_file is None:
            return make_app(self, FILES, "--encrypted", tool="zip", password=password, name=name)
        zip_path = sfxtest.make_zip(self.path(name + ".zip"), FILES, tool="python")
        return sfxtest.make_sfx(self.path(name), zip_path, "--stub", sfxtest.stub_path(),
                                "--password-file", password_file)

    def write_file(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_password_from_a_file(self):
        # One file for mksfx --password-file and the stub, whatever the
        # script, and the longest password the dialog would keep. The
        # byte-order mark that Notepad writes first is no part of it.
        w = sfxtest.winpath
        zip_made = self.encrypted_app()
        beside = self.write_file("pw beside.txt", PASSWORD.encode() + b"\n")
        self.assertEqual(os.path.dirname(beside), os.path.dirname(zip_made))
        plain, bom, umlauts = PASSWORD.encode(), b"\xef\xbb\xbf", "p\u00e4ssw\u00f6rd \u65e5\u672c".encode()
        as_is = lambda p: f"-PASSWORDFILE={w(p)}"
        cases = [
            # the file mksfx made it with (None: zip -P), the file the stub
            # reads (None: the one beside it), how the argument names it
            (None, plain + b"\r\n", as_is),
            (None, plain, lambda p: f'"-PASSWORDFILE={w(p)}"'),
            (None, plain + b"\nsecond line\n", lambda p: f'-PASSWORDFILE="{w(p)}"'),
            # a relative path counts from the started file's folder, not the copy's
            (None, None, lambda p: '"-PASSWORDFILE=pw beside.txt"'),
            (umlauts + b"\n", umlauts + b"\n", as_is),
            (b"x" * 254 + b"\n", b"x" * 254 + b"\n", as_is),
            (bom + b"x" * 254 + b"\r\n", bom + b"x" * 254, as_is),
            (bom + umlauts + b"\r\n", umlauts, as_is),
            (umlauts, bom + umlauts + b"\n", as_is),
        ]
        for i, (made_with, run_with, argument) in enumerate(cases):
            with self.subTest(case=i):
                app = zip_made
                if made_with is not None:
                    app = self.encrypted_app(name=f"made{i}.exe", password_file=self.write_file(f"made{i}.txt", made_with))
                path = self.write_file(f"pw{i}.txt", run_with) if run_with is not None else beside
                out = self.full_folder(f"out{i}")
                self.run_unattended(app, f"-AUTO {w(out)} -OVERWRITE {argument(path)}", 0)
                self.assertEqual(sfxtest.read_tree(out), NEW_TREE)

    def test_password_files_that_cannot_serve(self):
        w = sfxtest.winpath
        app = self.encrypted_app()
        os.makedirs(self.path("a folder"))
        # FIFOs: one that no writer opens, and one that the test holds open
        # and never writes to, which a read would wait on for ever (the
        # driver's deadline ends such a run).
        for name in ("a fifo", "a held fifo"):
            os.mkfifo(self.path(name))
        held = os.open(self.path("a held fifo"), os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, held)
        cases = [
            # the file's bytes (None: not there), its name, the message
            (None, "absent.txt", MISSING),
            (None, "no such folder\\pw.txt", MISSING),
            (None, "a folder", UNREADABLE),
            (None, "a folder\\", UNREADABLE),
            (None, "a fifo", UNREADABLE),
            (None, "a held fifo", UNREADABLE),
            (None, "NUL", UNREADABLE),
            (b"", "empty.txt", EMPTY),
            (b"\r\n" + PASSWORD.encode(), "first-line-empty.txt", EMPTY),
            (b"\xef\xbb\xbf\r\n", "mark only.txt", EMPTY),
            (b"x" * 255 + b"\n", "long.txt", TOO_LONG),
            (b"pass\0word\n", "zero.txt", UNREADABLE),
            (None, "", MISSING),  # "-PASSWORDFILE=" with no path
        ]
        for i, (data, name, message) in enumerate(cases):
            with self.subTest(name=name):
                if data is not None:
                    self.write_file(name, data)
                path = w(self.tmp) + "\\" + name if name else ""
                out = self.path(f"out{i}")
                run = drive_watched(self, app, ["box:ok", "exit:5"], args=f'-AUTO {w(out)} "-PASSWORDFILE={path}"')
                r = run.result
                self.assertEqual([(b.text, b.icon) for b in r.boxes], [(message.format(path), "error")])
                self.assertEqual(r.dialogs, [])
                self.assertFalse(os.path.exists(out))

    def test_wrong_password_from_a_file_ends_with_its_code(self):
        # The folders of the first entry are made before its password is
        # checked; the run takes away those it made, and only those.
        w = sfxtest.winpath
        files = {"sub/deeper/b.txt": b"beta\n", "z.txt": b"zeta\n"}
        app = sfxtest.refusing(lambda: make_app(self, files, "--encrypted", tool="zip", password=PASSWORD), "not it")
        pw = self.write_file("wrong.txt", b"not it\n")
        os.makedirs(self.path("empty"))
        cases = [
            # the target folder, the folder of self.tmp it is in and what
            # that holds afterwards (None: not there)
            (self.full_folder("full"), "full", {**OLD, "sub": None}),
            (self.path("empty"), "empty", {}),
            (self.path("new", "er", "out"), "new", None),
        ]
        for target, top, tree in cases:
            with self.subTest(target=top):
                run = self.run_unattended(app, f"-AUTO {w(target)} -OVERWRITE -PASSWORDFILE={w(pw)}", 7)
                self.assertEqual(run.result.dialogs, [])
                there = os.path.isdir(self.path(top))
                self.assertEqual(sfxtest.read_tree(self.path(top)) if there else None, tree)


if __name__ == "__main__":
    unittest.main()
