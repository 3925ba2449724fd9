"""Every file of src/ that reports is in diag/source_place.h's list, so that
an internal error from it names its file."""

import os
import re
import unittest

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
REPORTS = re.compile(r"\b(ReportMessage|FormatOrFail|InternalError)\(")


class SourcePlaces(unittest.TestCase):
    def test_every_reporting_file_is_listed(self):
        with open(os.path.join(SRC, "diag", "source_place.h")) as f:
            listed = set(re.findall(r'^\s*"([^"\\]+)\\0"', f.read(), re.M))
        reporting = set()
        for root, _, files in os.walk(SRC):
            for name in files:
                if name.endswith(".cpp"):
                    path = os.path.join(root, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        if REPORTS.search(f.read()):
                            reporting.add(os.path.relpath(path, SRC).replace(os.sep, "/"))
        self.assertEqual(reporting - listed, set())
        self.assertEqual(listed - reporting, set())


if __name__ == "__main__":
    unittest.main()
