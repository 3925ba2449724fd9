"""README's recipes as a new user runs them: each fenced block of the
sections below, line by line in a fresh folder whose build/host/mksfx is the
built tool and whose build/dist is a small tree. The one-time set-up line
(packages and build) is the only one left out."""

import os
import re
import shutil
import subprocess
import unittest

from test_mksfx import MKSFX, Workdir

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETUP_LINE = "scripts/install-deps && scripts/build"


def recipe(section):
    """The first fenced block after the heading `section`, its lines joined
    where they end in a backslash."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    after = text[text.index("## " + section + "\n"):]
    block = re.search(r"```\n(.*?)```", after, re.S).group(1)
    return [line for line in block.replace("\\\n", " ").splitlines() if line.strip()]


class Recipes(Workdir):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("build", "host"))
        os.symlink(MKSFX, self.path("build", "host", "mksfx"))
        shutil.copytree(os.path.join(ROOT, "examples", "hello"), self.path("build", "dist"))
        # The CI recipe takes its time stamp from the last commit.
        for args in (["init", "-q"], ["add", "-A"], ["-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "x"]):
            subprocess.run(["git", *args], cwd=self.dir, check=True, capture_output=True)

    def run_recipe(self, lines):
        script = "set -e\n" + "\n".join(line for line in lines if not line.startswith(SETUP_LINE))
        r = subprocess.run(["bash", "-c", script], cwd=self.dir, capture_output=True, text=True, timeout=300,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=""))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r

    def test_installer_in_ci(self):
        lines = recipe("Making a Windows installer in Linux CI")
        self.assertTrue(lines[0].startswith(SETUP_LINE))
        self.run_recipe(lines)
        self.assertTrue(os.path.isfile(self.path("dist", "hello-setup.exe")))

    def test_signing_offline(self):
        # The self-signed pair the section offers for a try.
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            pair = re.search(r"\(`(openssl req [^`]*)`\)", f.read().replace("\n", " ")).group(1)
        subprocess.run(pair, shell=True, cwd=self.dir, check=True, capture_output=True)
        r = self.run_recipe(recipe("Signing on Linux"))
        self.assertTrue(os.path.isfile(self.path("setup-signed.exe")))
        self.assertIn("verified", r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
