"""Runs that nobody attends, as package managers start them: -SILENT (no
window at all) or -PROGRESS (the dialog, nothing that waits), -AUTO with a
folder and -LOG=file, given once and concatenated in the tool's own order.
Every end is an exit code and a line of the log; the driver's nowindow step
sees every top-level window that a process of the run makes, however short
its life (its control is the driver's own test, driver_no_window_control)."""

import os
import re
import shlex
import shutil
import subprocess
import unittest

import sfxtest
import zipbuild
from dialog_support import make_app

FILES = {"a.txt": b"alpha\n" * 40, "sub/b.txt": b"beta\n" * 60, "sub/c.bin": bytes(range(256)) * 4}
TREE = {**FILES, "sub": None}
PASSWORD = "s3cret"
MEANINGS = {0: "all unzipped", 2: "error", 4: "files kept", 5: "nothing unzipped", 6: "program not started",
            7: "wrong password"}


def read_log(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.decode("utf-8").split("\r\n")[:-1]


def run_probe():
    return sfxtest.require(os.path.join(sfxtest.DRIVER_DIR, "run_probe.exe"), "the run probe")


class Unattended(sfxtest.SfxTestCase):
    def quiet_run(self, exe, args, code, env=None):
        """The run, which must end with code having made no window."""
        r = self.drive(exe, ["nowindow", f"exit:{code}"], args=args, env=env)
        self.assertEqual((r.boxes, r.dialogs), ([], []))
        return r

    def test_switches_in_either_order_unzip_log_and_show_nothing(self):
        w = sfxtest.winpath
        with open(run_probe(), "rb") as f:
            tree = {**FILES, "setup/probe.exe": f.read()}
        app = make_app(self, tree, "--run", "setup/probe.exe --quiet", "--file-version", "2.1.0.7")
        report = self.path("report.txt")
        env = {"SFX_PROBE_REPORT": w(report), "SFX_PROBE_EXIT": "0"}
        cases = [
            # the words as one tool writes them, and the folder: empty or full of older files
            ('-SILENT -AUTO "{out}" -LOG="{log}"', {}, "written"),
            ('-log="{log}" -overwrite -auto "{out}" -silent', {"a.txt": b"old", "sub/b.txt": b"old"}, "replaced"),
        ]
        for i, (words, before, how) in enumerate(cases):
            with self.subTest(words=words):
                out, log = self.path(f"out {i}"), self.path(f"logs {i}", "setup.log")
                os.makedirs(os.path.dirname(log))
                sfxtest.write_tree(out, before)
                args = words.format(out=w(out), log=w(log))
                self.quiet_run(app, args, 0, env=env)
                got = sfxtest.read_tree(out)
                self.assertEqual(got.pop("setup"), None)
                got.pop("setup/probe.exe")
                self.assertEqual(got, TREE)
                self.assertTrue(os.path.exists(report))
                lines = read_log(log)
                self.assertRegex(lines[0], r"^start: .*app\.exe 2\.1\.0\.7 " + re.escape(args) + "$")
                self.assertEqual(lines[1], f"folder: {w(out)}")
                for name in ("a.txt", "sub\\b.txt"):
                    self.assertIn(f"{how if before else 'written'}: {w(out)}\\{name}", lines)
                self.assertIn(f"written: {w(out)}\\sub\\c.bin", lines)
                self.assertRegex(lines[-2], r'^run: ".*\\setup\\probe\.exe" --quiet$')
                self.assertEqual(lines[-1], "exit: 0, program's code")
                os.remove(report)

    def test_with_progress_the_dialog_shows_and_nothing_waits(self):
        # A folder full of files, and no word to say what to do with them.
        w = sfxtest.winpath
        app = make_app(self, FILES)
        out, log = self.path("out"), self.path("progress.log")
        sfxtest.write_tree(out, {"a.txt": b"old"})
        r = self.drive(app, ["dialog", "exit:4"], args=f'-PROGRESS -AUTO "{w(out)}" -LOG={w(log)}')
        self.assertEqual(r.boxes, [])
        self.assertEqual(sfxtest.read_tree(out), {**TREE, "a.txt": b"old"})
        lines = read_log(log)
        self.assertIn(f"message: File {w(out)}\\a.txt already exists.  Overwrite file?", lines)
        self.assertIn(f"kept: {w(out)}\\a.txt", lines)
        self.assertEqual(lines[-1], "exit: 4, files kept")

    def failing_cases(self):
        """(what, the self-extractor, the words before -LOG=, exit code, a line the log must hold)."""
        w = sfxtest.winpath
        plain = make_app(self, FILES, name="plain.exe")
        stored = make_app(self, FILES, name="stored.exe", method="store")
        with open(stored, "rb") as f:
            data = bytearray(f.read())
        data[data.index(FILES["sub/b.txt"]) + 3] ^= 0x20
        damaged = self.path("damaged.exe")
        with open(damaged, "wb") as f:
            f.write(data)
        changed = self.path("changed.exe")
        with open(plain, "rb") as f:
            with open(changed, "wb") as g:
                g.write(zipbuild.repatch(f.read(), ExpectedEntryPoint=0x1234))
        encrypted = make_app(self, FILES, "--encrypted", name="enc.exe", tool="zip", password=PASSWORD)
        wrong = self.path("wrong.txt")
        with open(wrong, "w") as f:
            f.write("not it\n")
        not_a_program = make_app(self, {**FILES, "setup.exe": b"MZ but no program"}, "--run", "setup.exe",
                                 name="np.exe")
        in_the_way = self.path("a file")
        with open(in_the_way, "w") as f:
            f.write("a file where the folder should be")
        full = self.path("full")
        sfxtest.write_tree(full, {"a.txt": b"old"})
        out = w(self.path("out"))
        return [
            ("damaged entry", damaged, f"-AUTO {out}\\d", 2, r"^message: ZIP damaged: file .*sub\\b\.txt: Bad CRC"),
            ("changed file", changed, f"-AUTO {out}\\c", 5, r"^message: Zip file is damaged, truncated"),
            ("target cannot be written", plain, f'-AUTO "{w(in_the_way)}\\sub"', 2,
             r'^message: Could not create ".*a file\\sub" - unzip operation cancelled\.$'),
            ("wrong password", encrypted, f"-AUTO {out}\\w -PASSWORDFILE={w(wrong)}", 7, r"^exit: 7, wrong password$"),
            ("missing password file", encrypted, f"-AUTO {out}\\m -PASSWORDFILE={w(self.path('absent.txt'))}", 5,
             r"^message: The password file .*absent\.txt does not exist\.  Nothing was unzipped\.$"),
            ("no password", encrypted, f"-AUTO {out}\\n", 5, r"^message: No password specified$"),
            ("program not started", not_a_program, f"-AUTO {out}\\p", 6, r"^message: .*setup\.exe"),
            ("misspelt word", plain, f"-AUTO {out}\\s -OVERWRTE", 5,
             r"^message: Unknown option: -OVERWRTE  Nothing was unzipped\.$"),
            ("files there", plain, f"-AUTO {w(full)}", 4, r"^kept: .*full\\a\.txt$"),
        ]

    def test_every_failing_end_has_its_code_and_its_line(self):
        for i, (what, exe, words, code, line) in enumerate(self.failing_cases()):
            with self.subTest(what):
                log = self.path(f"fail{i}.log")
                self.quiet_run(exe, f"-SILENT {words} -LOG={sfxtest.winpath(log)}", code)
                lines = read_log(log)
                self.assertTrue(lines[0].startswith("start: "), lines)
                self.assertTrue([x for x in lines if re.search(line, x)], lines)
                self.assertEqual(lines[-1], f"exit: {code}, {MEANINGS[code]}")

    def test_a_log_that_cannot_be_written_ends_before_anything_is_unzipped(self):
        app = make_app(self, FILES)
        out = self.path("out")
        self.quiet_run(app, f"-SILENT -AUTO {sfxtest.winpath(out)} -LOG={sfxtest.winpath(self.path('no', 'x.log'))}", 5)
        self.assertFalse(os.path.exists(out))

    @unittest.skipUnless(shutil.which("script"), "needs script(1) for a terminal")
    def test_messages_reach_the_console_of_a_caller_in_cmd(self):
        # Started from cmd, on a terminal (Wine gives cmd a console only
        # there), through the hand-over: each message one line, and the end.
        app = make_app(self, FILES)
        sfxtest.wine_run("cmd", "/c", "rem")  # the prefix and the display ready
        run = f"{sfxtest.winpath(app)} -SILENT -AUTO {sfxtest.winpath(self.path('out'))} -OVERWRTE"
        env = dict(os.environ, WINEPREFIX=sfxtest.wine_prefix(), WINEARCH="win32", WINEDEBUG="-all",
                   DISPLAY=sfxtest.display())
        r = subprocess.run(["script", "-qec", "wine cmd /c " + shlex.quote(run), "/dev/null"], env=env,
                           capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        text = re.sub(r"\x1b\[[0-9;?]*[a-zA-Z]", "", r.stdout.decode("utf-8", "replace")).replace("\r", "")
        lines = [x for x in text.split("\n") if x]
        self.assertEqual(lines, ["message: Unknown option: -OVERWRTE  Nothing was unzipped.", "exit: 5, nothing unzipped"])
        self.assertEqual(r.returncode, 5)

    def test_a_start_up_prompt_counts_as_answered_yes(self):
        app = make_app(self, FILES, "--prompt", "Install Hello?", "--ask")
        out, log = self.path("out"), self.path("p.log")
        self.quiet_run(app, f"-SILENT -AUTO {sfxtest.winpath(out)} -LOG={sfxtest.winpath(log)}", 0)
        self.assertEqual(sfxtest.read_tree(out), TREE)
        self.assertIn("message: Install Hello?", read_log(log))


if __name__ == "__main__":
    unittest.main()
