"""The password prompt before a run of an encrypted archive: OK on an empty
field does nothing, Cancel starts no run, a wrong password ends the run,
and only the first 254 characters typed count."""

import os
import struct
import unittest
import zlib

import sfxtest
import zipbuild
from dialog_support import drive_watched, make_app

FILES = {"a.txt": b"alpha\n" * 50, "sub/b.bin": bytes(range(256)) * 20}
PASSWORD = "s3cret w0rd"


class PasswordPrompt(sfxtest.SfxTestCase):
    def app(self, password, name="app.exe"):
        return make_app(self, FILES, "--encrypted", tool="zip", method="deflate", password=password, name=name)

    def test_empty_ok_then_right_password(self):
        out = self.path("out")
        r = drive_watched(self, self.app(PASSWORD), [
            "dialog", "set:106=" + sfxtest.winpath(out), "click:1",
            "pwdialog", "click:1", "sync", "pwdialog",  # still open once OK on nothing was handled
            "password:" + PASSWORD, "box:ok", "dialog", "command:2", "exit:0"]).result
        first, again = [d for d in r.dialogs if d.kind == "password"][:2]
        self.assertEqual((first.caption, first.owner, first.defid), ("Tavrel Self-Extractor - Password", "none", 1))
        self.assertEqual(first.text(401), "This self-extracting Zip file is password protected.\n\n"
                                          "Please type the &password:")
        x, y, w, h = first.rect
        self.assertEqual((x, y), ((r.screen[0] - w) // 2, (r.screen[1] - h) // 2))
        self.assertEqual(again.kind, "password")
        self.assertEqual([b.text for b in r.boxes], ["2 file(s) unzipped successfully"])
        self.assertEqual(sfxtest.read_tree(out), {**FILES, "sub": None})

    def test_cancel_then_wrong_password(self):
        out = self.path("out")
        app = sfxtest.refusing(lambda: self.app(PASSWORD), "not it")
        run = drive_watched(self, app, [
            "dialog", "set:106=" + sfxtest.winpath(out), "click:1", "pwdialog", "click:2", "gone",
            # Unzip is enabled again when the cancelled command is over.
            "dialog", "enabled:1=1", "snap", "click:1", "password:not it", "dialog", "box:ok", "exit:0"])
        r = run.result
        after_cancel = [d for d in r.dialogs if d.kind == "main"][2]
        self.assertEqual([d.kind for d in r.dialogs], ["main", "password", "main", "main", "password", "main"])
        self.assertTrue(after_cancel.control(1).enabled)
        self.assertEqual(after_cancel.text(109), "")
        (box,) = r.boxes
        self.assertEqual((box.text, box.icon, box.owner), ("Incorrect password specified", "error", "dialog"))
        self.assertEqual(run.status_texts()[-1], "Unzip Aborted")
        # The folder may have been made for the first entry; nothing is written into it.
        self.assertFalse(os.path.exists(out) and sfxtest.read_tree(out))

    def test_only_254_characters_count(self):
        typed = "".join(chr(0x21 + i % 90) for i in range(300))
        # archive password, expected end
        for password, ok in ((typed[:254], True), (typed[:255], False)):
            with self.subTest(length=len(password)):
                out = self.path(f"out{len(password)}")
                app = self.app(password, name=f"app{len(password)}.exe")
                if not ok:
                    app = sfxtest.refusing(lambda: self.app(password, name=f"app{len(password)}.exe"), typed[:254])
                r = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                              "password:" + (typed if ok else password), "dialog", "box:ok",
                                              *(["command:2"] if ok else []), "exit:0"]).result
                self.assertEqual(r.boxes[0].text,
                                 "2 file(s) unzipped successfully" if ok else "Incorrect password specified")


def zip_crypto(password, header11, check, data):
    """The traditional encryption of the ZIP application note, for archives
    that no writer makes: 11 header bytes, the check byte, then data."""
    k = [0x12345678, 0x23456789, 0x34567890]

    def crc_byte(c, b):
        return zlib.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    def update(b):
        k[0] = crc_byte(k[0], b)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = crc_byte(k[2], k[1] >> 24)

    for b in password.encode():
        update(b)
    out = bytearray()
    for b in header11 + bytes([check]) + data:
        t = (k[2] & 0xFFFF) | 2
        out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(b)
    return bytes(out)


class Writers(sfxtest.SfxTestCase):
    def test_right_password_for_each_writer(self):
        # writer of the encrypted archive, mksfx options; an encrypted
        # archive asks for its password without --encrypted too
        for tool, password, options in (("python", None, ["--password", PASSWORD]),
                                        ("zip", PASSWORD, ["--encrypted"]),
                                        ("7zz", PASSWORD, ["--encrypted"]),
                                        ("zip", PASSWORD, []),
                                        ("7zz", PASSWORD, [])):
            with self.subTest(tool=tool, options=options):
                label = tool + "".join(options[:1])
                out = self.path("out-" + label)
                app = make_app(self, FILES, *options, tool=tool, method="deflate", password=password,
                               name=f"{label}.exe")
                r = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                              "password:" + PASSWORD, "box:ok", "dialog", "command:2",
                                              "exit:0"]).result
                self.assertEqual([b.text for b in r.boxes], ["2 file(s) unzipped successfully"])
                self.assertEqual(sfxtest.read_tree(out), {**FILES, "sub": None})

    def test_mixed_entries_and_descriptor_check_byte(self):
        """A plain entry, an encrypted one checked against its CRC, and one
        with a data descriptor checked against the high byte of its time."""
        def encrypted(name, data, descriptor, check_from_time):
            e = zipbuild.Entry(name, data, method=0, flags=1 | (8 if descriptor else 0))
            e.time = 0xA55A  # high byte 0xA5 differs from the CRC's
            check = (e.time >> 8) if check_from_time else (e.crc >> 24)
            e.payload = zip_crypto(PASSWORD, bytes(range(11)), check, data)
            e.compressed_size = len(e.payload)
            if descriptor:
                e.descriptor = zipbuild.descriptor(e)
            return e

        for check_from_time, ok in ((True, True), (False, False)):
            with self.subTest(check_from_time=check_from_time):
                entries = [zipbuild.Entry("plain.txt", b"plain\n", method=0),
                           encrypted("crc.txt", b"checked by crc\n", False, False),
                           encrypted("time.txt", b"checked by time\n", True, check_from_time)]
                self.assertNotEqual(entries[2].crc >> 24, 0xA5)
                z = self.path(f"mixed{int(ok)}.zip")
                with open(z, "wb") as f:
                    f.write(zipbuild.build(entries))
                app = sfxtest.make_sfx(self.path(f"mixed{int(ok)}.exe"), z, "--stub", sfxtest.stub_path(),
                                       "--encrypted")
                out = self.path(f"out{int(ok)}")
                r = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                              "password:" + PASSWORD, "dialog", "box:ok",
                                              *(["command:2"] if ok else []), "exit:0"]).result
                if ok:
                    self.assertEqual(r.boxes[0].text, "3 file(s) unzipped successfully")
                    self.assertEqual(sfxtest.read_tree(out), {"plain.txt": b"plain\n", "crc.txt": b"checked by crc\n",
                                                              "time.txt": b"checked by time\n"})
                else:
                    self.assertEqual(r.boxes[0].text, "Incorrect password specified")
                    # the entries before it are written, nothing of the refused one
                    self.assertEqual(sorted(sfxtest.read_tree(out)), ["crc.txt", "plain.txt"])


if __name__ == "__main__":
    unittest.main()
