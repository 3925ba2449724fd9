"""A target folder that holds links, made on the Unix side (under Wine a
symbolic link inside a mapped folder is a link to Windows programs too): a
folder the run did not make, or a file it replaces, that leads out of the
target is refused, naming it, and nothing is written where it leads; a link
that stays inside the target is followed as before. The whole stub in
automatic mode, with -OVERWRITE and with the overwrite prompt, and the native
engine with the same table."""
import os
import subprocess
import unittest

import sfxtest

SFXNATIVE = os.path.join(sfxtest.HOST_BUILD, "sfxnative")
OUTSIDE = {"x.txt": b"outside x", "a.txt": b"outside a"}


def link(tc, name, to):
    """tc.out/name made a symbolic link to to (relative: beside name)."""
    path = os.path.join(tc.out, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(to, path)


def folder_out(tc):
    link(tc, "sub", tc.outside)


def file_out(tc):
    link(tc, "a.txt", os.path.join(tc.outside, "a.txt"))


def dangling_out(tc):
    link(tc, "none.txt", os.path.join(tc.outside, "none.txt"))


def folder_inside(tc):
    sfxtest.write_tree(tc.out, {"real/x.txt": "old x"})
    link(tc, "in", "real")


def file_inside(tc):
    sfxtest.write_tree(tc.out, {"real/b.txt": "old b"})
    link(tc, "b.txt", os.path.join("real", "b.txt"))


def target_is_a_link(tc):
    sfxtest.write_tree(tc.path("elsewhere"), {"sub/x.txt": "old x"})
    os.symlink(tc.path("elsewhere"), tc.out)


def ordinary_tree(tc):
    sfxtest.write_tree(tc.out, {"a.txt": "old a", "sub/x.txt": "old x", "sub/keep.txt": "keep"})


FOLDER_REFUSED = 'Could not create "{}" - unzip operation cancelled.'
FILE_REFUSED = "Can't create output file: {}"

# name, how the target is prepared, the archive's files (in order), the
# refusal (its text and the path it names under the target) or None, the
# names the prompt asks about when the run is accepted, files afterwards
# (under the test's folder; None: not there)
CASES = [
    ("a folder link out", folder_out, {"sub/x.txt": "new x"}, (FOLDER_REFUSED, "sub"), [], {}),
    ("a folder entry below a folder link out", folder_out, {"sub/deeper": None}, (FOLDER_REFUSED, "sub"), [],
     {"outside/deeper": None}),
    ("a file link out", file_out, {"a.txt": "new a"}, (FILE_REFUSED, "a.txt"), [], {}),
    ("a dangling file link out", dangling_out, {"none.txt": "new"}, (FILE_REFUSED, "none.txt"), [],
     {"outside/none.txt": None}),
    ("a folder link inside", folder_inside, {"in/x.txt": "new x", "in/y.txt": "new y"}, None, ["in\\x.txt"],
     {"out/real/x.txt": b"new x", "out/real/y.txt": b"new y"}),
    ("a file link inside", file_inside, {"b.txt": "new b"}, None, ["b.txt"], {"out/b.txt": b"new b"}),
    ("the target itself a link", target_is_a_link, {"sub/x.txt": "new x", "a.txt": "new a"}, None, ["sub\\x.txt"],
     {"elsewhere/sub/x.txt": b"new x", "elsewhere/a.txt": b"new a"}),
    ("an ordinary tree", ordinary_tree, {"a.txt": "new a", "sub/x.txt": "new x", "sub/deep/z.txt": "new z"}, None,
     ["a.txt", "sub\\x.txt"],
     {"out/a.txt": b"new a", "out/sub/x.txt": b"new x", "out/sub/keep.txt": b"keep", "out/sub/deep/z.txt": b"new z"}),
]


class LinksCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.out = self.path("out")
        self.outside = self.path("outside")

    def prepare(self, make):
        for name in ("out", "outside", "elsewhere"):
            path = self.path(name)
            if os.path.islink(path):
                os.unlink(path)
            sfxtest.shutil.rmtree(path, ignore_errors=True)
        sfxtest.write_tree(self.outside, OUTSIDE)
        make(self)

    def app(self, files, i, *options):
        zip_path = sfxtest.make_zip(self.path(f"a{i}.zip"), files)
        return sfxtest.make_sfx(self.path(f"a{i}.exe"), zip_path, "--stub", sfxtest.stub_path(), *options)

    def check_files(self, after):
        self.assertEqual(sfxtest.read_tree(self.outside), {**OUTSIDE, **{
            k[len("outside/"):]: v for k, v in after.items() if k.startswith("outside/") and v is not None}})
        for name, data in after.items():
            path = self.path(*name.split("/"))
            if data is None:
                self.assertFalse(os.path.lexists(path), name)
            else:
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, name)


class WholeStub(LinksCase):
    def test_links_in_the_target(self):
        target = sfxtest.winpath(self.out)
        for i, (name, make, files, refusal, prompted, after) in enumerate(CASES):
            for words in ("-OVERWRITE", ""):
                with self.subTest(name, words=words):
                    self.prepare(make)
                    exe = self.app(files, i)
                    asked = [] if words or refusal else prompted
                    steps = ["box:ok", "exit:2"] if refusal else ["box:yes"] * len(asked) + ["exit:0"]
                    r = self.drive(exe, steps, args=f"-AUTO {target} {words}".strip())
                    expected = [f"File {target}\\{n} already exists.  Overwrite file?" for n in asked]
                    if refusal:
                        expected = [refusal[0].format(f"{target}\\{refusal[1]}")]
                    self.assertEqual([b.text for b in r.boxes], expected)
                    self.check_files(after)


class Native(LinksCase):
    def test_links_in_the_target(self):
        target = self.out.replace("/", "\\")
        for i, (name, make, files, refusal, prompted, after) in enumerate(CASES):
            for overwrite in (True, False):
                with self.subTest(name, overwrite=overwrite):
                    self.prepare(make)
                    exe = self.app(files, i, *(["--overwrite"] if overwrite else []))
                    asked = [] if overwrite or refusal else prompted
                    args = [sfxtest.require(SFXNATIVE, "sfxnative"), exe, self.out, ",".join(["yes"] * len(asked))]
                    r = subprocess.run(args, capture_output=True, text=True, timeout=60,
                                       env={**os.environ, "SFX_NATIVE_VERBOSE": "1"})
                    # a folder entry's path keeps the separator the target was given with
                    shown = [line.split("] ", 1)[1].replace("/", "\\") for line in r.stderr.splitlines()
                             if line.startswith("[")]
                    expected = [f"File {target}\\{n} already exists.  Overwrite file?" for n in asked]
                    if refusal:
                        expected = [refusal[0].format(f"{target}\\{refusal[1]}")]
                    self.assertEqual((r.returncode, shown), (2 if refusal else 0, expected), r.stderr)
                    self.check_files(after)


if __name__ == "__main__":
    unittest.main()
