"""Start-up of the stub under Wine: the checks of its own file before the
dialog, "-info", the incomplete marker and the start-up prompt."""
import os
import shlex
import time
import unittest

import sfxtest
import zipbuild

DIALOG_THEN_CLOSE = ["dialog", "click:2", "exit:0"]


class StartupCase(sfxtest.SfxTestCase):
    def setUp(self):
        super().setUp()
        self.zip = sfxtest.make_zip(self.path("a.zip"), {"a.txt": "alpha\n", "d/b.txt": "beta\n"}, tool="zip")

    def sfx(self, *options, name="t.exe"):
        return sfxtest.make_sfx(self.path(name), self.zip, *options)

    def write(self, data, name="changed.exe"):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, exe):
        with open(exe, "rb") as f:
            return f.read()

    def expect_box(self, exe, text, icon="error", args=None, exit_code=0):
        r = self.drive(exe, ["box:ok", f"exit:{exit_code}"], args=args)
        self.assertEqual(len(r.boxes), 1, r.describe())
        box = r.boxes[0]
        if text is not None:
            self.assertEqual(box.text, text)
        self.assertEqual(box.icon, icon)
        self.assertEqual(box.buttons, ["ok"])
        self.assertEqual(box.owner, "none")
        self.assertEqual(r.dialogs, [])
        return box

    def expect_dialog(self, exe, args=None):
        r = self.drive(exe, DIALOG_THEN_CLOSE, args=args)
        self.assertEqual(r.boxes, [], r.describe())
        return r


HEADER_CORRUPT = "Tavrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."


def flip(data, offset):
    out = bytearray(data)
    out[offset] ^= 0x01
    return bytes(out)


class Integrity(StartupCase):
    def test_good_file_reaches_the_dialog(self):
        r = self.expect_dialog(self.sfx())
        self.assertEqual(r.dialogs[0].caption, "Tavrel Self-Extractor - t.exe")

    def test_changed_byte_in_the_checked_range_is_header_corrupt(self):
        exe = self.read(self.sfx())
        rec = zipbuild.read_record(exe)
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        record = exe.index(zipbuild.MAGIC)
        for where, offset in [("stub after the PE headers", pe + 248 + 100),
                              ("record outside its CRC", record + 24),
                              ("payload header", rec["HeaderOffset"] + 1)]:
            with self.subTest(where):
                self.expect_box(self.write(flip(exe, offset)), HEADER_CORRUPT)

    def test_headers_are_outside_the_range_with_crc_after_headers(self):
        plain = self.read(self.sfx())
        after = self.read(self.sfx("--crc-after-headers", name="after.exe"))
        pe = int.from_bytes(after[0x3C:0x40], "little")
        for where, offset in [("DOS stub", 0x50), ("PE file header time stamp", pe + 8)]:
            with self.subTest(where):
                self.expect_dialog(self.write(flip(after, offset)))
                self.expect_box(self.write(flip(plain, offset), "plain.exe"), HEADER_CORRUPT)

    def test_zero_crc_turns_the_check_off(self):
        exe = self.read(self.sfx("--no-integrity"))
        pe = int.from_bytes(exe[0x3C:0x40], "little")
        self.expect_dialog(self.write(flip(exe, pe + 248 + 100)))

    def test_changed_byte_in_the_zip_data_is_not_noticed_at_start(self):
        exe = self.read(self.sfx())
        rec = zipbuild.read_record(exe)
        self.expect_dialog(self.write(flip(exe, rec["ZipStart"] + 40)))

    def test_wrong_end_record_offset_is_damage(self):
        exe = self.read(self.sfx())
        rec = zipbuild.read_record(exe)
        for where, offset in [("inside the archive", rec["EndRecordOffset"] - 10),
                              ("beyond the end of the file", len(exe) + 100)]:
            with self.subTest(where):
                self.expect_box(self.write(zipbuild.repatch(exe, EndRecordOffset=offset)), DAMAGED)
        self.expect_dialog(self.write(zipbuild.repatch(exe, EndRecordOffset=0), "nocheck.exe"))

    def test_end_record_offset_at_a_digital_signature_passes(self):
        archive = zipbuild.build([zipbuild.Entry("a.txt", b"alpha")], end_signature=zipbuild.DIGITAL_SIGNATURE)
        with open(sfxtest.stub_path(), "rb") as f:
            stub = f.read()
        self.expect_dialog(self.write(zipbuild.raw_sfx(stub, archive)))

    def test_wrong_entry_point_is_damage_and_wins_over_the_incomplete_marker(self):
        exe = self.read(self.sfx())
        rec = zipbuild.read_record(exe)
        wrong = rec["ExpectedEntryPoint"] + 16
        self.expect_box(self.write(zipbuild.repatch(exe, ExpectedEntryPoint=wrong)), DAMAGED)
        self.expect_box(self.write(zipbuild.repatch(exe, ExpectedEntryPoint=wrong, CompleteMarker=0)), DAMAGED)


class InfoAndMarker(StartupCase):
    def test_info_shows_the_info_text(self):
        box = self.expect_box(self.sfx("--info", "made for the -info test"),
                              sfxtest.info_box_text("made for the -info test"), icon="none", args="-info")
        self.assertEqual(box.caption, "Tavrel Self-Extractor")

    def test_info_as_a_word_of_its_own_and_with_an_empty_text(self):
        self.expect_box(self.sfx("--info", ""), sfxtest.info_box_text(""), icon="none", args="C:\\my-infodir -info")

    def test_info_shows_the_mksfx_command_line(self):
        # what mksfx was given, and the words it reads back into
        cases = [
            (["--folder", "C:\\My App", "--title", "It's mine", "--auto"],
             ["--folder", "C:\\My App", "--title", "It's mine", "--auto"]),
            (["--utility-button", "--prompt-title", "P", "--overwrite", "--for-signing"],
             ["--prompt-title", "P", "--overwrite", "--utility-button", "--for-signing"]),
            # the button left out is the default, which the text needs not say
            (["--no-utility-button", "--auto"], ["--auto"]),
        ]
        for i, (options, words) in enumerate(cases):
            with self.subTest(options=options):
                box = self.expect_box(self.sfx(*options, name=f"i{i}.exe"), None, icon="none", args="-info")
                info, help_text = box.text.split("\n\n", 1)
                self.assertEqual(help_text, sfxtest.COMMAND_LINE_HELP)
                self.assertEqual(shlex.split(info), ["mksfx"] + words)

    def test_upper_case_info_is_no_option(self):
        self.expect_dialog(self.sfx(), args="-INFO")

    def test_incomplete_marker(self):
        self.expect_box(self.sfx("--incomplete"), INCOMPLETE)

    def test_info_wins_over_the_incomplete_marker(self):
        self.expect_box(self.sfx("--incomplete", "--info", "i"), sfxtest.info_box_text("i"), icon="none", args="-info")


class ParentOption(StartupCase):
    def test_dialog_is_owned_by_the_window_given(self):
        # A first self-extractor's dialog is the window; its handle goes to the second.
        handle_file = self.path("handle.txt")
        done_file = self.path("second-done")  # the first dialog stays until then
        first = sfxtest.start_drive(self.sfx(name="first.exe"),
                                    ["dialog", f"handle:{handle_file}", f"waitfile:{done_file}", "click:2", "exit:0"],
                                    timeout_ms=120000)
        try:
            deadline = time.time() + 60
            while not os.path.exists(handle_file) and time.time() < deadline:
                time.sleep(0.1)
            with open(handle_file) as f:
                handle = int(f.read())
            second = self.sfx(name="second.exe")
            r = self.drive(second, DIALOG_THEN_CLOSE, args=f"-parent={handle}")
            self.assertEqual((r.dialogs[0].owner, r.dialogs[0].owner_handle), ("dialog", handle))
            r = self.drive(second, DIALOG_THEN_CLOSE, args='"-parent=  +%d" y' % handle)
            self.assertEqual(r.dialogs[0].owner_handle, handle, "blanks and a sign allowed")
            # a word of its own: inside another word it is nothing
            r = self.drive(second, DIALOG_THEN_CLOSE, args="x-parent=%d" % handle)
            self.assertEqual((r.dialogs[0].owner, r.dialogs[0].owner_handle), ("none", 0))
            r = self.drive(second, DIALOG_THEN_CLOSE, args="-parent=none")
            self.assertEqual((r.dialogs[0].owner, r.dialogs[0].owner_handle), ("none", 0))
        finally:
            open(done_file, "w").close()
            first.wait()


class StartupPrompt(StartupCase):
    CASES = [  # options, buttons, answer, reaches the dialog
        ((), ["ok"], "ok", True),
        (("--ask",), ["yes", "no"], "yes", True),
        (("--ask",), ["yes", "no"], "no", False),
        (("--ask", "--okcancel"), ["ok", "cancel"], "ok", True),
        (("--ask", "--okcancel"), ["ok", "cancel"], "cancel", False),
        (("--okcancel",), ["ok"], "ok", True),
    ]

    def test_buttons_and_answers(self):
        for options, buttons, answer, goes_on in self.CASES:
            with self.subTest(options=options, answer=answer):
                exe = self.sfx("--prompt", "Ready to unpack?", *options)
                steps = [f"box:{answer}"] + (DIALOG_THEN_CLOSE if goes_on else ["exit:0"])
                r = self.drive(exe, steps)
                box = r.boxes[0]
                self.assertEqual((box.text, box.buttons, box.icon, box.owner),
                                 ("Ready to unpack?", buttons, "none", "none"))
                self.assertEqual(len(r.dialogs), 1 if goes_on else 0)

    def test_caption_is_the_title_only_when_it_is_set_and_not_empty(self):
        cases = [(("--title", "My Setup"), "My Setup"), (("--title", ""), "Tavrel Self-Extractor")]
        for options, caption in cases:
            with self.subTest(options=options):
                r = self.drive(self.sfx("--prompt", "Go?", *options), ["box:ok"] + DIALOG_THEN_CLOSE)
                self.assertEqual(r.boxes[0].caption, caption)
        # a title in the header without its option bit stays unused
        exe = self.read(self.sfx("--prompt", "Go?", "--title", "Unused"))
        flags = zipbuild.read_record(exe)["StubFlags"] & ~0x10
        r = self.drive(self.write(zipbuild.repatch(exe, StubFlags=flags)), ["box:ok"] + DIALOG_THEN_CLOSE)
        self.assertEqual(r.boxes[0].caption, "Tavrel Self-Extractor")

    def test_empty_prompt_shows_nothing(self):
        self.expect_dialog(self.sfx("--prompt", ""))


class FatalReport(sfxtest.SfxTestCase):
    PROBE = os.path.join(sfxtest.WIN32_BUILD, "unit", "internal_error_probe.exe")

    def test_report_file_and_two_boxes(self):
        r = self.drive(self.PROBE, ["box:ok", "box:ok", "exit:1"], cwd=self.tmp)
        first, second = r.boxes
        self.assertEqual(first.text, "Tavrel internal error in file sfxhead line 1234")
        self.assertEqual((first.icon, first.caption, first.owner), ("warning", "Tavrel Self-Extractor", "none"))
        self.assertTrue(second.text.startswith("\nPlease save the file QVSFX32.RPT and inform"), second.text)
        self.assertEqual(second.icon, "warning")
        with open(self.path("QVSFX32.RPT"), "rb") as f:
            report = f.read().decode("latin-1")
        lines = report.split("\n")
        self.assertEqual(lines[0], "Tavrel internal error in file sfxhead line 1234\r")
        self.assertEqual(lines[1], "")
        self.assertRegex(lines[2], r"^Current date/time: \d\d/\d\d/\d{4} \d\d:\d\d\r$")
        self.assertRegex(lines[3], r"^Module name = .*internal_error_probe\.exe\r$")
        self.assertEqual(lines[4], "")
        self.assertRegex(lines[5], r"^Operating System Version \d+\.\d\d\r$")
        self.assertIn(lines[6], ("Windows NT\r", "Windows 95/98\r"))
        self.assertRegex(lines[7], r"^Memory in use = \d+%\r$")
        for line, label in zip(lines[8:12], ["Total physical memory", "Physical memory available",
                                             "Total virtual memory", "Virtual memory available"]):
            self.assertRegex(line, rf"^{label} = \d+ Kbytes\r$")
        self.assertEqual(lines[12:], [""])

    def test_date_is_utc_with_the_month_first(self):
        import datetime
        before = datetime.datetime.now(datetime.timezone.utc)
        self.drive(self.PROBE, ["box:ok", "box:ok", "exit:1"], cwd=self.tmp)
        after = datetime.datetime.now(datetime.timezone.utc)
        with open(self.path("QVSFX32.RPT"), "rb") as f:
            line = f.read().decode("latin-1").split("\n")[2]
        stamp = datetime.datetime.strptime(line.strip(), "Current date/time: %m/%d/%Y %H:%M").replace(
            tzinfo=datetime.timezone.utc)
        self.assertLessEqual(before.replace(second=0, microsecond=0), stamp)
        self.assertLessEqual(stamp, after)

    def test_second_call_while_reporting_ends_at_once(self):
        r = self.drive(self.PROBE, ["nobox:1500", "exit:1"], args="nested", cwd=self.tmp)
        self.assertEqual(r.boxes, [])
        self.assertFalse(os.path.exists(self.path("QVSFX32.RPT")))

    def test_message_that_would_not_fit_is_an_internal_error(self):
        # Message 1051 around names that bring it to 1022, 1023 and 1024
        # characters: the message buffer holds 1023 and the terminator (a
        # text and a whole path of 259 UTF-16 characters in UTF-8).
        fixed = len("Error writing to .  Possible cause: disk full.")
        source = os.path.join(sfxtest.ROOT, "tests", "unit", "win32", "internal_error_probe.cpp")
        with open(source) as f:
            line = next(n for n, text in enumerate(f, 1) if "ReportMessage(MSG_WRITE_ERROR" in text)
        for length, steps, code in [(1022, ["box:ok"], 2), (1023, ["box:ok"], 2), (1024, ["box:ok", "box:ok"], 1)]:
            with self.subTest(length=length):
                folder = self.path(str(length))
                os.makedirs(folder)
                r = self.drive(self.PROBE, [*steps, f"exit:{code}"], args=f"message {length - fixed}", cwd=folder)
                first = r.boxes[0]
                if code == 2:
                    self.assertEqual(first.text, "Error writing to " + "n" * (length - fixed) +
                                     ".  Possible cause: disk full.")
                    self.assertEqual((first.icon, len(r.boxes)), ("error", 1))
                else:
                    self.assertEqual(first.text, f"Tavrel internal error in file sfxhead line {line}")
                    self.assertEqual(first.icon, "warning")
                self.assertEqual(os.path.exists(os.path.join(folder, "QVSFX32.RPT")), code == 1)

    def test_report_where_no_recovery_point_is_live_is_an_internal_error(self):
        # Nothing to jump to: the report is the internal error alone, not
        # the report's own box followed by a jump into whatever lies there.
        source = os.path.join(sfxtest.ROOT, "src", "diag", "error_path.cpp")
        with open(source) as f:
            line = next((n for n, text in enumerate(f, 1) if "InternalError(SFX_MODULE, __LINE__)" in text), None)
        for how in ("report", "abort", "cancel"):
            with self.subTest(how):
                folder = self.path(how)
                os.makedirs(folder)
                r = self.drive(self.PROBE, ["box:ok", "box:ok", "exit:1"], args=f"unscoped {how}", cwd=folder)
                self.assertRegex(r.boxes[0].text, r"^Tavrel internal error in file sfxhead line \d+$")
                self.assertEqual(r.boxes[0].text.rsplit(" ", 1)[1], str(line))
                self.assertTrue(r.boxes[1].text.startswith("\nPlease save the file QVSFX32.RPT"), r.boxes[1].text)
                self.assertTrue(os.path.exists(os.path.join(folder, "QVSFX32.RPT")))
                # The report names the source file below the box's text.
                with open(os.path.join(folder, "QVSFX32.RPT"), "rb") as f:
                    lines = f.read().decode("latin-1").split("\n")
                self.assertEqual(lines[:3], [r.boxes[0].text + "\r", "Source file = diag/error_path.cpp\r", ""])

    def test_existing_report_is_replaced(self):
        with open(self.path("QVSFX32.RPT"), "w") as f:
            f.write("old report that is much longer than any first line could be\n" * 50)
        self.drive(self.PROBE, ["box:ok", "box:ok", "exit:1"], cwd=self.tmp)
        with open(self.path("QVSFX32.RPT"), "rb") as f:
            self.assertNotIn(b"old report", f.read())


if __name__ == "__main__":
    unittest.main()
