#!/bin/sh
# Remakes the seed corpus: raw Deflate streams (python's zlib) and small
# archives by zip, 7zz, bsdtar and python's zipfile. Run from anywhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$here/corpus"
mkdir -p "$here/corpus/inflate" "$here/corpus/archive"

python3 - "$root" "$here/corpus/inflate" <<'PY'
import os, random, sys, zlib
root, out = sys.argv[1], sys.argv[2]
text = open(os.path.join(root, "src/unzip/extract.cpp"), "rb").read()[:3000]
random.seed(1)
noise = bytes(random.getrandbits(8) for _ in range(1500))
runs = b"a" * 700 + b"ab" * 300 + b"abc" * 200 + bytes(range(256))
def raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, flush_every=0):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    if not flush_every:
        return c.compress(data) + c.flush()
    parts = [c.compress(data[i:i + flush_every]) + c.flush(zlib.Z_SYNC_FLUSH) for i in range(0, len(data), flush_every)]
    return b"".join(parts) + c.flush()
streams = {
    "text_level1": raw(text, 1), "text_level6": raw(text, 6), "text_level9": raw(text, 9),
    "text_stored": raw(text[:1200], 0), "text_fixed": raw(text, 6, zlib.Z_FIXED),
    "text_huffman": raw(text[:2000], 6, zlib.Z_HUFFMAN_ONLY), "text_flushes": raw(text, 6, flush_every=500),
    "noise_level6": raw(noise, 6), "runs_level9": raw(runs, 9), "runs_rle": raw(runs, 6, zlib.Z_RLE),
    "empty_level6": raw(b"", 6), "empty_stored": raw(b"", 0),
}
for name, data in streams.items():
    open(os.path.join(out, name), "wb").write(data)
PY

# A small tree: text, a run, noise, an empty file, a folder.
mkdir -p "$work/in/docs/deeper"
head -c 1500 "$root/src/unzip/inflate.cpp" > "$work/in/docs/inflate.txt"
head -c 900 "$root/src/unzip/extract.cpp" > "$work/in/docs/deeper/extract.txt"
python3 -c "import sys; sys.stdout.buffer.write(b'z' * 3000)" > "$work/in/run.bin"
python3 -c "import random, sys; random.seed(2); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(400)))" > "$work/in/noise.bin"
: > "$work/in/empty.txt"
a=$here/corpus/archive
(cd "$work/in" && zip -q -r -6 "$a/zip_deflate.zip" . && zip -q -r -0 "$a/zip_stored.zip" . &&
    zip -q -r -P secret "$a/zip_encrypted.zip" docs && zip -q -r -9 -D "$a/zip_nofolders.zip" docs run.bin)
(cd "$work/in" && 7zz a -bd -bso0 -tzip -mx=1 "$a/7zz_fast.zip" . && 7zz a -bd -bso0 -tzip -mx=9 "$a/7zz_ultra.zip" docs &&
    7zz a -bd -bso0 -tzip -mm=Copy "$a/7zz_copy.zip" docs)
(cd "$work/in" && bsdtar --format zip -cf "$a/bsdtar.zip" docs noise.bin && bsdtar --format zip --options zip:compression=store -cf "$a/bsdtar_store.zip" docs)
python3 - "$work/in" "$a" <<'PY'
import io, os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
# Written to a stream that cannot seek: sizes and CRCs in data descriptors.
with open(os.path.join(out, "python_descriptors.zip"), "wb") as f:
    with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        for name in ("docs/inflate.txt", "run.bin", "empty.txt"):
            z.write(os.path.join(src, name), name)
with zipfile.ZipFile(os.path.join(out, "python_mixed.zip"), "w") as z:
    z.write(os.path.join(src, "docs/inflate.txt"), "a/inflate.txt", zipfile.ZIP_DEFLATED)
    z.write(os.path.join(src, "noise.bin"), "noise.bin", zipfile.ZIP_STORED)
    z.writestr("a/b/", b"")
    z.writestr("zero.txt", b"", zipfile.ZIP_DEFLATED)
PY
# The hostile archives of the e2e tests (sizes that wrap, streams that end
# early, empty names, Zip64 placeholders, doubled separators), plain.
python3 - "$root/tests/e2e" "$a" <<'PY'
import os, re, sys
sys.path.insert(0, sys.argv[1])
import test_hostile
for name, archive, *_ in test_hostile.CASES:
    slug = re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")
    open(os.path.join(sys.argv[2], "hostile_" + slug + ".zip"), "wb").write(archive)
PY
ls -l "$here/corpus/inflate" "$here/corpus/archive"
