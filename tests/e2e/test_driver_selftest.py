"""The harness and the driver against the driver's fixture program: what the
e2e tests of the stub rely on, shown on a program whose behaviour is known."""

import os
import struct
import sys
import time
import unittest
import uuid
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfxtest  # noqa: E402


class ParserTest(unittest.TestCase):
    def test_output_lines(self):
        out = "\n".join([
            "START pid=12 screen=1024x768",
            'BOX caption="Tavrel Self-Extractor" text="a\\nb\\t\\"c\\" d\\\\e\\x01 Zürich" icon=question '
            "buttons=yes,no default=no owner=dialog process=other press=yes",
            'DIALOG kind=main caption="x - y" defid=2 rect=10,-20,300,200 owner=none process=other',
            'CTL id=106 class=Edit visible=1 enabled=0 text="C:\\\\a b"',
            'CTL id=102 class=Button visible=0 enabled=1 checked=1 text="&Overwrite"',
            'CTL id=1 class=Button visible=1 enabled=1 default=0 text="&Unzip"',
            "END",
            'TEXT id=109 text=""',
            "EXIT 0",
            "FAIL step 4 (text:109=x): timeout after 20000 ms; control 109 reads \"\"",
            "KILLED",
        ]) + "\n"
        r = sfxtest.DriverResult(out, 1)
        self.assertEqual((r.pid, r.screen, r.exit_code, r.killed, r.ok), (12, (1024, 768), 0, True, False))
        self.assertTrue(r.fail.startswith("step 4 (text:109=x): timeout"))
        b = r.boxes[0]
        self.assertEqual(b.text, 'a\nb\t"c" d\\e\x01 Zürich')
        self.assertEqual((b.caption, b.icon, b.buttons, b.default, b.owner, b.process, b.press),
                         ("Tavrel Self-Extractor", "question", ["yes", "no"], "no", "dialog", "other", "yes"))
        d = r.dialogs[0]
        self.assertEqual((d.kind, d.caption, d.defid, d.rect), ("main", "x - y", 2, (10, -20, 300, 200)))
        self.assertEqual([c.id for c in d.controls], [106, 102, 1])
        self.assertEqual((d.text(106), d.control(106).enabled, d.control(102).checked, d.control(102).visible),
                         ("C:\\a b", False, 1, False))
        self.assertIs(d.control(1).default, False)
        self.assertEqual([type(e).__name__ for e in r.events], ["Box", "Dialog", "Text"])


class HelperTest(unittest.TestCase):
    def test_paths(self):
        self.assertEqual(sfxtest.winpath("/tmp/a b/c.exe"), "Z:\\tmp\\a b\\c.exe")
        inside = os.path.join(sfxtest.wine_prefix(), "drive_c", "windows", "temp")
        self.assertEqual(sfxtest.winpath(inside), "C:\\windows\\temp")
        for p in ("/tmp/a b/c.exe", inside):
            self.assertEqual(sfxtest.unixpath(sfxtest.winpath(p)), p)

    def test_writers(self):
        files = {"a.txt": "hello " * 200, "sub/deep/b.bin": bytes(range(256)) * 8, "empty/": None}
        tmp = sfxtest.temp_dir("writers")
        self.addCleanup(__import__("shutil").rmtree, tmp, True)
        cases = [(t, m, None) for t in sfxtest.ZIP_TOOLS for m in ("deflate", "store")]
        cases += [(t, "deflate", "pw 1") for t in sfxtest.ZIP_TOOLS if t != "python"]
        for tool, method, pw in cases:
            with self.subTest(tool=tool, method=method, password=pw):
                path = sfxtest.make_zip(os.path.join(tmp, f"{tool}-{method}-{bool(pw)}.zip"), files, tool, method, pw)
                with zipfile.ZipFile(path) as z:
                    infos = {i.filename: i for i in z.infolist()}
                    self.assertIn("empty/", infos)
                    a = infos["a.txt"]
                    self.assertEqual(a.compress_type, zipfile.ZIP_DEFLATED if method == "deflate" else zipfile.ZIP_STORED)
                    self.assertEqual(bool(a.flag_bits & 1), pw is not None)
                    self.assertEqual(z.read("sub/deep/b.bin", pwd=pw and pw.encode()), files["sub/deep/b.bin"])
                    self.assertEqual(z.read("a.txt", pwd=pw and pw.encode()).decode(), files["a.txt"])


class DriverTest(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.fx = sfxtest.fixture_path()

    def test_message_boxes(self):
        r = self.drive(self.fx, ["box:no", "box:ok", "box:retry", "box:ok"],
                       args="msg:yesno:question:2 msg:ok:none msg:abortretryignore:warning report exit:9")
        self.assertEqual([(b.icon, b.buttons, b.default, b.press) for b in r.boxes],
                         [("question", ["yes", "no"], "no", "no"), ("none", ["ok"], "ok", "ok"),
                          ("warning", ["abort", "retry", "ignore"], "abort", "retry"), ("none", ["ok"], "ok", "ok")])
        self.assertEqual(r.boxes[0].text, 'Line one\nTab\there "quoted" back\\slash')
        self.assertEqual(r.boxes[3].text, "answers=no,ok,retry")
        self.assertEqual({(b.caption, b.owner, b.process) for b in r.boxes}, {("Fixture", "none", "started")})
        self.assertEqual(r.exit_code, 9)

    def test_dialog(self):
        folder = 'C:\\Zürich "x"\\y'
        r = self.drive(self.fx, ["dialog", f"set:106={folder}", "check:102=1", "click:1", "box:yes",
                                 "lclick", "box:yes", "text:109~aborted", "snap", "click:2"],
                       args="work:10000 dialog exit:0")
        first, last = r.dialogs
        self.assertEqual((first.caption, first.defid, first.text(106), first.control(102).checked),
                         ("Fixture - dialog", 1, "", 0))
        self.assertEqual((first.control(113).enabled, first.control(201).visible), (False, False))
        self.assertEqual((last.text(106), last.control(102).checked), (folder, 1))
        self.assertEqual([b.text for b in r.boxes], ["Start work?", "Abort work?"])
        self.assertEqual({b.owner for b in r.boxes}, {"dialog"})
        self.assertEqual(r.texts[0].text, f"aborted folder={folder} check=1")

    def test_working_folder(self):
        r = self.drive(self.fx, ["box:ok"], args="cwd", cwd=self.tmp)
        self.assertEqual(r.boxes[0].text.lower(), sfxtest.winpath(self.tmp).lower())

    def test_screenshots(self):
        bmp, png = self.path("screen.bmp"), self.path("screen.png")
        r = self.drive(self.fx, ["dialog", f"shot:{bmp}", "command:2"], args="dialog")
        w, h = r.screen
        with open(bmp, "rb") as f:
            data = f.read()
        self.assertEqual(data[:2], b"BM")
        self.assertEqual(struct.unpack_from("<ii", data, 18), (w, h))
        # The dialog's rows are not blank: it was on the screen when shot.
        x, y, dw, dh = r.dialogs[0].rect
        stride = (w * 3 + 3) & ~3
        row = 54 + (h - 1 - (y + dh // 2)) * stride
        self.assertGreater(len(set(data[row + 3 * x: row + 3 * (x + dw)])), 2)
        sfxtest.screenshot(png)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual((head[:8], struct.unpack(">II", head[16:24])), (b"\x89PNG\r\n\x1a\n", (w, h)))

    def live_with(self, marker):
        """Processes whose command line holds marker, after a moment for
        killed ones to go."""
        deadline = time.monotonic() + 3
        while True:
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if marker.encode() in f.read():
                            found.append(int(pid))
                except OSError:
                    pass
            if not found or time.monotonic() > deadline:
                return found
            time.sleep(0.05)

    def test_a_failed_step_ends_every_process(self):
        marker = "m" + uuid.uuid4().hex
        r = self.drive(self.fx, ["box:ok"], expect_ok=False, args=f"child hang {marker}", timeout_ms=1000)
        self.assertFalse(r.ok)
        self.assertEqual(r.returncode, 1)
        self.assertIn("timeout after 1000 ms waiting for a message box", r.fail)
        self.assertTrue(r.killed)
        self.assertEqual(self.live_with(marker), [])

    def test_the_harness_deadline_ends_wine(self):
        marker = "m" + uuid.uuid4().hex
        r = sfxtest.wine_run(self.fx, "child", "hang", marker, timeout=3)
        self.assertTrue(r.timed_out)
        self.assertEqual(self.live_with(marker), [])


if __name__ == "__main__":
    unittest.main()
