"""The password prompt before a run of an encrypted archive: OK on an empty
field does nothing, Cancel starts no run, a wrong password ends the run,
and only the first 254 characters typed count."""

import os
import unittest

import sfxtest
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
        run = drive_watched(self, self.app(PASSWORD), [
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
                r = drive_watched(self, app, ["dialog", "set:106=" + sfxtest.winpath(out), "click:1",
                                              "password:" + (typed if ok else password), "dialog", "box:ok",
                                              *(["command:2"] if ok else []), "exit:0"]).result
                self.assertEqual(r.boxes[0].text,
                                 "2 file(s) unzipped successfully" if ok else "Incorrect password specified")


if __name__ == "__main__":
    unittest.main()
