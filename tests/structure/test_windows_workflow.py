"""The Windows workflow cannot run here: it is checked to be valid YAML that
yamllint passes, and every path it names exists (in the tree, in the build,
or made by a step of its own before it is used)."""
import os
import re
import subprocess
import unittest

import yaml

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "windows.yml")
BUILD = os.environ.get("SFX_BUILD_ROOT", ROOT)
PATH_WORD = re.compile(r"(?<![\w$./-])((?:build|dist|examples|scripts|src)/[\w./-]*)")


def steps(workflow):
    for job in workflow["jobs"].values():
        yield from job["steps"]


class WindowsWorkflow(unittest.TestCase):
    def setUp(self):
        with open(WORKFLOW, encoding="utf-8") as f:
            self.workflow = yaml.safe_load(f)

    def test_yamllint_passes_it(self):
        r = subprocess.run(["yamllint", "-s", WORKFLOW], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_windows_job_takes_what_the_linux_job_built(self):
        jobs = self.workflow["jobs"]
        self.assertEqual(jobs["windows"]["runs-on"], "windows-latest")
        self.assertEqual(jobs["windows"]["needs"], "build")
        uploaded = [s for s in steps({"jobs": {"b": jobs["build"]}}) if "upload-artifact" in s.get("uses", "")]
        downloaded = [s for s in steps({"jobs": {"w": jobs["windows"]}}) if "download-artifact" in s.get("uses", "")]
        self.assertEqual(uploaded[0]["with"]["name"], downloaded[0]["with"]["name"])

    def test_every_path_it_names_exists(self):
        made = set()  # what the steps so far make with mksfx -o or mkdir
        for step in steps(self.workflow):
            run = step.get("run", "")
            made.update(re.findall(r"mkdir -p (\S+)", run))
            made.update(re.findall(r"mksfx -o (\S+)", run))
            texts = [step.get("run", "")] + [str(v) for v in (step.get("with") or {}).values()]
            for text in texts:
                for word in PATH_WORD.findall(text):
                    word = word.rstrip(".")
                    if word.rstrip("/") in made or any(word.startswith(m + "/") for m in made):
                        continue
                    base = BUILD if word.startswith("build/") else ROOT
                    self.assertTrue(os.path.exists(os.path.join(base, word)), f"{word} (in {step.get('name', step.get('uses'))})")


if __name__ == "__main__":
    unittest.main()
