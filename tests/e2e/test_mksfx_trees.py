"""Self-extractors made by mksfx from folders, under Wine: accented names
come out as they were, and a file signed
with osslsigncode still passes its self-check and unzips; an archive with
Zip64 records and a trailer, wrapped, unzips too."""

import os
import subprocess
import unittest

import sfxtest
from test_startup import HEADER_CORRUPT

TREE = {
    "café/résumé.txt": "bonjour\n",
    "Übung/naïve façade.txt": "x" * 3000,
    "smörgåsbord/": None,
    "plain.txt": "plain\n",
}


def mksfx(*args):
    r = subprocess.run([sfxtest.mksfx_path(), *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"mksfx {args}: {r.stderr.decode(errors='replace')}")


def sign(unsigned, signed, folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=mksfx test signer"], check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Hello", "-in", unsigned,
                    "-out", signed], check=True, capture_output=True)


class FromFolders(sfxtest.SfxTestCase):
    def test_accented_names(self):
        src = sfxtest.write_tree(self.path("src"), TREE)
        exe = self.path("accents.exe")
        mksfx("-o", exe, "-C", src, ".")
        out = self.path("out")
        self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))

    def test_signed(self):
        src = sfxtest.write_tree(self.path("src"), TREE)
        exe, signed = self.path("unsigned.exe"), self.path("signed.exe")
        mksfx("-o", exe, "--for-signing", "-C", src, ".")
        sign(exe, signed, self.tmp)
        out = self.path("out")
        self.drive(signed, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))
        # the control: signed without --for-signing, its self-check fails (an
        # automatic run that unzipped nothing ends with 5)
        plain, plain_signed = self.path("plain.exe"), self.path("plain-signed.exe")
        mksfx("-o", plain, "-C", src, ".")
        sign(plain, plain_signed, self.tmp)
        r = self.drive(plain_signed, ["box:ok", "exit:5"], args=f"-AUTO {sfxtest.winpath(self.path('out2'))}")
        self.assertEqual(r.boxes[0].text, HEADER_CORRUPT)
        self.assertFalse(os.path.exists(self.path("out2")))


class FromArchives(sfxtest.SfxTestCase):
    def test_zip64_records_and_a_trailer(self):
        # zip -fz writes Zip64 fields into every header and a Zip64 end
        # record; the stub reads none of them, so mksfx must leave them out.
        src = sfxtest.write_tree(self.path("src"), TREE)
        archive = self.path("zip64.zip")
        subprocess.run(["zip", "-q", "-r", "-fz", archive, "."], cwd=src, check=True)
        with open(archive, "ab") as f:
            f.write(b"a trailer after the end record\n")
        exe = sfxtest.make_sfx(self.path("zip64.exe"), archive)
        out = self.path("out")
        self.drive(exe, ["exit:0"], args=f"-AUTO {sfxtest.winpath(out)}")
        self.assertEqual(sfxtest.read_tree(out), sfxtest.read_tree(src))


if __name__ == "__main__":
    unittest.main()
