"""The hand-over to a private copy: the first process copies the started
file into a new folder under the temporary folder, runs the copy there,
passes on its exit code and deletes the folder. Each test has a temporary
folder of its own (TMP and TEMP set inside Wine by the driver)."""
import os
import re
import shutil
import subprocess
import time
import unittest

import sfxtest
import test_volumes

FILES = {"a.txt": "alpha\n", "d/b.txt": "beta\n"}
TREE = {"a.txt": b"alpha\n", "d": None, "d/b.txt": b"beta\n"}
NO_PRIVATE_FOLDER = "Cannot prepare a private folder for this self-extractor in the temporary folder\n{}\n\nNothing was unzipped."
NAMES_TRIED = ("Cannot make a private folder for this self-extractor in the temporary folder\n{}\n(16 names tried).\n\n"
               "Nothing was unzipped.")


class RelaunchCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.temp = self.path("temp")
        os.makedirs(self.temp)
        self.env = {"TMP": sfxtest.winpath(self.temp), "TEMP": sfxtest.winpath(self.temp)}
        self.zip = sfxtest.make_zip(self.path("a.zip"), FILES, tool="zip")

    def sfx(self, *options, name="setup.exe", folder=None):
        exe = self.path("start", name)
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        if folder is not None:
            options = ("--folder", folder) + options
        return sfxtest.make_sfx(exe, self.zip, *options)

    def run_sfx(self, exe, steps, **kw):
        kw.setdefault("env", self.env)
        return self.drive(exe, steps, **kw)

    def held(self, exe, before, after, inspect, **kw):
        """Runs `before`, holds the run there while `inspect()` looks, then
        `after`. Returns (inspect's result, the driver's result)."""
        kw.setdefault("env", self.env)
        seen, r = sfxtest.drive_held(exe, before, after, inspect, self.tmp, **kw)
        self.assertTrue(r.ok, r.describe())
        self.assertTrue(os.path.exists(self.path("held.up")), r.describe())
        return seen, r

    def private_folders(self):
        return sorted(os.listdir(self.temp))


class PrivateFolder(RelaunchCase):
    def test_holds_only_the_copy_while_the_dialog_is_up_and_is_gone_after(self):
        exe = self.sfx(folder=sfxtest.winpath(self.path("out")))

        def inspect():
            folders = self.private_folders()
            contents = {f: sorted(os.listdir(os.path.join(self.temp, f))) for f in folders}
            copies = []
            for f in folders:
                if contents[f] == ["setup.exe"]:
                    with open(os.path.join(self.temp, f, "setup.exe"), "rb") as copy:
                        copies.append(copy.read())
            return folders, contents, copies

        (folders, contents, copies), r = self.held(exe, ["dialog"], ["click:2", "exit:0"], inspect)
        self.assertEqual(len(folders), 1, contents)
        self.assertRegex(folders[0], r"^[0-9a-f]{1,8}$")
        self.assertNotRegex(folders[0], r"^0.")
        self.assertEqual(contents[folders[0]], ["setup.exe"])
        # The program part only, up to the record's ZipStart: the copy reads
        # the header and the archive from the started file.
        with open(exe, "rb") as f:
            whole = f.read()
        at = whole.index(bytes([0x54, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02]))
        zip_start = int.from_bytes(whole[at + 12:at + 16], "little")
        self.assertLess(zip_start, len(whole))
        self.assertEqual(copies, [whole[:zip_start]])
        self.assertEqual(r.dialogs[0].process, "other")
        self.assertEqual(self.private_folders(), [])

    def test_gone_after_an_aborted_a_failed_and_a_killed_run(self):
        out = self.path("out")
        cases = [
            # An existing file and Cancel at the overwrite prompt: the run is abandoned.
            ("aborted", lambda: sfxtest.write_tree(out, {"a.txt": "old"}), ["dialog", "click:1", "box:cancel", "exit:0"], 0),
            # The target folder is a file: the first file cannot be created.
            ("failed", lambda: sfxtest.write_tree(self.tmp, {"out": "a file"}), ["dialog", "click:1", "box:ok", "exit:0"], 0),
            # The copy is ended from outside: its exit code is passed on.
            ("killed", lambda: None, ["dialog", "kill:7", "exit:7"], 7),
        ]
        for what, prepare, steps, code in cases:
            with self.subTest(what):
                for leftover in (out,):
                    if os.path.isdir(leftover):
                        shutil.rmtree(leftover)
                    elif os.path.exists(leftover):
                        os.remove(leftover)
                prepare()
                exe = self.sfx(folder=sfxtest.winpath(out), name=f"{what}.exe")
                r = self.run_sfx(exe, steps)
                self.assertEqual(r.exit_code, code)
                self.assertEqual(self.private_folders(), [])

    def test_run_by_hand_with_the_marker(self):
        exe = self.sfx(folder=".")
        elsewhere = sfxtest.winpath(self.path("elsewhere"))
        # "-run=1" runs in place; "-RUN=1" too (that test ignores case), but the
        # started file's path is only taken with the exact "-run=1", so "."
        # stays the program's own folder.
        for args in ["-run=1", f'-RUN=1 -shortcut="{elsewhere}\\x.exe"']:
            with self.subTest(args=args):
                seen, r = self.held(exe, ["dialog"], ["click:2", "exit:0"], self.private_folders, args=args)
                self.assertEqual(seen, [])
                self.assertEqual(r.dialogs[0].process, "started")
                self.assertEqual(r.dialogs[0].text(106), sfxtest.winpath(os.path.dirname(exe)))
        # With the exact marker the path is taken.
        r = self.run_sfx(exe, ["dialog", "click:2", "exit:0"], args=f'-run=1 -shortcut="{elsewhere}\\x.exe"')
        self.assertEqual(r.dialogs[0].text(106), elsewhere)

    def test_the_copys_command_line(self):
        # The copy is held at its start-up prompt while its command line is read.
        exe = self.sfx("--prompt", "Go on?", "--ask")
        started = sfxtest.winpath(exe)
        # No at the prompt: an automatic run that unzipped nothing ends with 5,
        # which the first process passes on.
        cases = [
            # Started by its quoted path, with arguments.
            (dict(args="-AUTO C:\\Out"), f' -AUTO C:\\Out -run=1 -shortcut="{started}"', 5),
            # Started by its path without quotes and without arguments.
            (dict(unquoted=True), f' -run=1 -shortcut="{started}"', 0),
            # An open quote: the copy still knows itself, and starts no copy
            # of its own (the window is the first copy's).
            (dict(args='"'), f' " -run=1 -shortcut="{started}"', 0),
            (dict(args='-AUTO "Z:\\x'), f' -AUTO "Z:\\x -run=1 -shortcut="{started}"', 5),
        ]
        for how, expected, code in cases:
            with self.subTest(**how):
                r = self.run_sfx(exe, ["cmdline", "box:no", f"exit:{code}"], **how)
                self.assertEqual(_cmdlines(r), [("other", expected)])
                self.assertEqual(self.private_folders(), [])

    def test_a_local_redirection_refuses_to_run(self):
        exe = self.sfx(folder=sfxtest.winpath(self.path("out")))
        for kind in ["file", "folder"]:
            with self.subTest(kind):
                local = exe + ".local"
                if kind == "file":
                    with open(local, "w"):
                        pass
                else:
                    os.makedirs(local)
                # A box or dialog would hold the program: only a silent end passes.
                r = self.run_sfx(exe, ["exit:1"])
                self.assertEqual((r.boxes, r.dialogs), ([], []))
                self.assertEqual(self.private_folders(), [])
                self.assertFalse(os.path.exists(self.path("out")))
                if kind == "file":
                    os.remove(local)
                else:
                    os.rmdir(local)

    def test_links_inside_the_private_folder_are_removed_not_followed(self):
        outside = self.path("outside")
        sfxtest.write_tree(outside, {"keep.txt": "keep", "sub/deep.txt": "deep"})
        exe = self.sfx(folder=sfxtest.winpath(self.path("out")))

        def plant():
            (folder,) = self.private_folders()
            private = os.path.join(self.temp, folder)
            os.symlink(outside, os.path.join(private, "folder-link"))
            os.symlink(os.path.join(outside, "keep.txt"), os.path.join(private, "file-link"))
            return folder

        folder, _ = self.held(exe, ["dialog"], ["click:2", "exit:0"], plant)
        self.assertEqual(sfxtest.read_tree(outside), {"keep.txt": b"keep", "sub": None, "sub/deep.txt": b"deep"})
        # Windows removes a link as itself. Wine resolves a link to a file
        # before it deletes, so there the links stay (and with them the
        # folder); everything else is gone.
        left = self.private_folders()
        if left:
            self.assertEqual(left, [folder])
            self.assertEqual(sorted(os.listdir(os.path.join(self.temp, folder))), ["file-link", "folder-link"])

    def test_a_crowded_temporary_folder(self):
        # Names planted ahead of the tick count (Wine's is the Linux monotonic
        # clock in ms): a name taken from the count would come right after
        # them, after a long walk past them.
        first = int(time.monotonic() * 1000)
        planted = [format(first + k, "x") for k in range(62000)]
        for k, name in enumerate(planted):
            if k % 2:
                os.mkdir(os.path.join(self.temp, name))
            else:
                open(os.path.join(self.temp, name), "w").close()
        exe = self.sfx(folder=sfxtest.winpath(self.path("out")))
        taken = set(planted)
        new, _ = self.held(exe, ["dialog"], ["click:2", "exit:0"], lambda: set(os.listdir(self.temp)) - taken)
        (name,) = new
        self.assertNotIn(int(name, 16), range(first, first + len(planted) + 1000))
        self.assertEqual(set(os.listdir(self.temp)), taken)

    def test_folders_that_killed_runs_left_are_removed(self):
        outside = self.path("outside")
        other = self.sfx(name="other.exe")
        os.makedirs(outside)
        shutil.copy(other, os.path.join(outside, "setup.exe"))
        not_sfx = self.path("plain.exe")
        with open(not_sfx, "wb") as f:
            f.write(b"MZ" + bytes(70000))

        def folder(name, entries):
            path = os.path.join(self.temp, name)
            os.mkdir(path)
            for entry, source in entries.items():
                if source == "dir":
                    os.mkdir(os.path.join(path, entry))
                elif source.startswith("link:"):
                    os.symlink(source[5:], os.path.join(path, entry))
                else:
                    shutil.copy(source, os.path.join(path, entry))

        # name, contents, removed (None: as the system removes links)
        cases = [
            ("1a2b3c4d", {"setup.exe": other}, True),
            ("abc", {"other.exe": other}, True),
            ("2b", {"setup.exe": other, "note.txt": not_sfx}, False),
            ("3c", {"plain.exe": not_sfx}, False),
            ("Setup1", {"setup.exe": other}, False),
            ("04d", {"setup.exe": other}, False),
            ("1234abcd9", {"setup.exe": other}, False),
            ("5e", {"sub": "dir"}, False),
            ("7a", {"setup.exe": "link:" + os.path.join(outside, "setup.exe")}, False),
            ("8b", {}, False),
            # a --temp folder (its name marked), whatever it holds
            ("~sfx9c", {"setup.exe": other, "note.txt": not_sfx, "sub": "dir"}, True),
            ("~sfxd", {}, True),
            ("~sfx0e", {}, False),
            ("~SFX1f", {}, False),
            ("~sfx2a3b4c5d6", {}, False),
            ("sfx3d", {}, False),
            # a link in it is removed as itself or left, never followed
            ("~sfx4e", {"keep": "link:" + os.path.join(outside, "setup.exe"), "sub": "link:" + outside}, None),
        ]
        for name, entries, _ in cases:
            folder(name, entries)
        os.symlink(outside, os.path.join(self.temp, "6f"))
        os.symlink(outside, os.path.join(self.temp, "~sfx7a"))
        exe = self.sfx(folder=sfxtest.winpath(self.path("out")))
        self.run_sfx(exe, ["dialog", "click:2", "exit:0"])
        kept = [name for name, _, removed in cases if removed is False] + ["6f", "~sfx7a"]
        either = {name for name, _, removed in cases if removed is None}
        self.assertEqual(sorted(set(self.private_folders()) - either), sorted(kept))
        self.assertEqual(sorted(os.listdir(outside)), ["setup.exe"])
        with open(other, "rb") as a, open(os.path.join(outside, "setup.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_two_first_processes_started_together(self):
        runs = []
        for i in range(2):
            exe = self.sfx("--auto", folder=sfxtest.winpath(self.path(f"out{i}")), name=f"s{i}.exe")
            runs.append(sfxtest.start_drive(exe, ["exit:0"], env=self.env))
        for r in [run.wait() for run in runs]:
            self.assertTrue(r.ok, r.describe())
        for i in range(2):
            self.assertEqual(sfxtest.read_tree(self.path(f"out{i}")), TREE)
        self.assertEqual(self.private_folders(), [])


def _cmdlines(r):
    out = []
    for line in r.output.splitlines():
        m = re.match(r"CMDLINE process=(\w+) text=(\".*\")$", line)
        if m:
            out.append((m.group(1), sfxtest.unescape(m.group(2))))
    return out


class NoPrivateFolder(RelaunchCase):
    def test_told_and_exit_1(self):
        exe = self.sfx("--auto", folder=sfxtest.winpath(self.path("out")))
        missing = sfxtest.winpath(self.path("no-such-temp")) + "\\"
        too_long = "C:\\" + "\\".join(["t" * 60] * 5) + "\\"  # 309 characters
        for temp in [missing, too_long]:
            with self.subTest(temp=temp[:40]):
                r = self.run_sfx(exe, ["box:ok", "exit:1"], env={"TMP": temp, "TEMP": temp})
                (box,) = r.boxes
                self.assertEqual((box.text, box.icon, box.owner), (NO_PRIVATE_FOLDER.format(temp), "error", "none"))
                self.assertEqual(r.dialogs, [])
                self.assertFalse(os.path.exists(self.path("out")))

    def test_a_folder_that_refuses_every_name_is_tried_a_few_times(self):
        exe = self.sfx("--auto", folder=sfxtest.winpath(self.path("out")))
        # Wine runs as root here and writes into read-only folders: only an
        # immutable one refuses.
        if subprocess.run(["chattr", "+i", self.temp], capture_output=True).returncode != 0:
            self.skipTest("chattr +i is not available here")
        self.addCleanup(subprocess.run, ["chattr", "-i", self.temp])
        temp = sfxtest.winpath(self.temp) + "\\"
        r = self.run_sfx(exe, ["box:ok", "exit:1"])
        (box,) = r.boxes
        self.assertEqual((box.text, box.icon), (NAMES_TRIED.format(temp), "error"))
        self.assertEqual(r.dialogs, [])
        self.assertEqual(self.private_folders(), [])


class TargetFolders(RelaunchCase):
    """In the copy the current folder is the private folder: a relative
    target lands beside the started file, not there."""

    def test_relative_targets_land_beside_the_started_file(self):
        start = self.path("start")
        cases = [
            # automatic runs
            ("-AUTO out", None, (), ["exit:0"], "out"),
            ("-AUTO .\\dot\\sub", None, (), ["exit:0"], "dot/sub"),
            # a backslash before the closing quote, and a quote left open
            ('-AUTO "out13\\"', None, (), ["exit:0"], "out13"),
            ('-AUTO "open', None, (), ["exit:0"], "open"),
            (None, "header\\out", ("--auto",), ["exit:0"], "header/out"),
            (None, ".", ("--auto",), ["exit:0"], ""),
            # interactive runs
            (None, None, (), ["dialog", "set:106=typed", "click:1", "box:ok", "click:2", "exit:0"], "typed"),
            (None, "./x", (), ["dialog", "click:1", "box:ok", "click:2", "exit:0"], "x"),
            (None, ".", (), ["dialog", "click:1", "box:ok", "click:2", "exit:0"], ""),
            ('"some arg\\"', ".", (), ["dialog", "click:1", "box:ok", "click:2", "exit:0"], ""),
        ]
        for i, (args, header, options, steps, landing) in enumerate(cases):
            with self.subTest(args=args, header=header, steps=steps[:3]):
                name = f"r{i}.exe"
                exe = self.sfx(*options, folder=header, name=name)
                self.run_sfx(exe, steps, args=args)
                tree = sfxtest.read_tree(os.path.join(start, landing))
                for path, data in TREE.items():
                    self.assertEqual(tree.get(path, "missing"), data, tree)
                self.assertEqual(self.private_folders(), [])
                for path in ["a.txt", "d"]:
                    p = os.path.join(start, landing, path)
                    shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)

    def test_the_dialog_shows_where_a_relative_folder_lands(self):
        start = sfxtest.winpath(self.path("start"))
        cases = [("out", start + "\\out"), ("./x", start + "\\./x"), (".", start), ("C:\\abs", "C:\\abs"),
                 ("\\rooted", "\\rooted")]
        for i, (header, shown) in enumerate(cases):
            with self.subTest(header=header):
                exe = self.sfx(folder=header, name=f"d{i}.exe")
                r = self.run_sfx(exe, ["dialog", "click:2", "exit:0"])
                self.assertEqual(r.dialogs[0].text(106), shown)

    def test_started_file_names_with_option_text_extract(self):
        # The "-info" and "-parent=" scan looks only at the user's arguments,
        # not at the started file's path that the hand-over appends.
        for name in ["app-info.exe", "app-parent=1.exe"]:
            with self.subTest(name):
                out = self.path("out-" + name)
                exe = self.sfx(folder=sfxtest.winpath(out), name=name)
                r = self.run_sfx(exe, ["dialog", "click:1", "box:ok", "click:2", "exit:0"])
                self.assertEqual(r.dialogs[0].owner, "none")
                self.assertEqual(sfxtest.read_tree(out), TREE)

    def test_auto_folder_limit_counts_the_users_text_only(self):
        # With the hand-over's words the text after -AUTO is longer than 260
        # bytes; the user's own text is not, so the folder is taken whole.
        out = self.path("o" * 150)
        args = f'-AUTO "{sfxtest.winpath(out)}"'
        self.assertLess(len(args) - 6, 260)
        self.assertGreater(len(args) - 6 + len(f' -run=1 -shortcut="{sfxtest.winpath(self.path("start", "setup.exe"))}"'), 260)
        exe = self.sfx()
        self.run_sfx(exe, ["exit:0"], args=args)
        self.assertEqual(sfxtest.read_tree(out), TREE)

    def test_info_in_the_users_arguments_still_counts(self):
        exe = self.sfx("--info", "the info", folder=sfxtest.winpath(self.path("out")))
        r = self.run_sfx(exe, ["box:ok", "exit:0"], args="-info")
        self.assertEqual([b.text for b in r.boxes], [sfxtest.info_box_text("the info")])


class SpannedSetStarted(sfxtest.SfxTestCase):
    def tearDown(self):
        test_volumes.tearDownModule()
        super().tearDown()

    def test_a_backslash_before_a_quote_still_reads_the_started_drive(self):
        # Without its started file's path the copy would look for disk 1 on
        # the private folder's drive and ask for it while it is in A:.
        files = {"a.txt": b"first\n", "b.bin": os.urandom(150000)}
        spanned = test_volumes.SpannedSet(self, files, 100000, "--exe-volumes")
        out = self.path("out")
        steps = []
        for n in range(2, len(spanned.disks) + 1):
            steps += ["peekbox", f"disk:{test_volumes.DRIVE}={spanned.disk(n)}", "box:ok"]
        test_volumes.insert(spanned.disk(1))
        r = self.drive(test_volumes.STARTED, steps + ["exit:0"], args=f'-AUTO "{sfxtest.winpath(out)}\\"')
        self.assertGreater(len(spanned.disks), 1)
        self.assertEqual(sorted({b.text for b in r.boxes}),
                         [f"Please insert disk {n} in drive A:." for n in range(2, len(spanned.disks) + 1)])
        self.assertEqual(sfxtest.read_tree(out), files)


if __name__ == "__main__":
    unittest.main()
