"""Time to make a self-extractor from a large archive, against peers measured
in the same run: a plain copy of the archive, and stub + archive joined by
cat with the offsets then adjusted by Info-ZIP's `zip -A`.

Not a test. Run: python3 bench_mksfx.py [MB] (default 100)."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MKSFX = os.environ.get("MKSFX", os.path.join(ROOT, "build/host/mksfx"))
STUB = os.environ.get("SFX_STUB", os.path.join(ROOT, "build/win32/sfxstub.exe"))
ROUNDS = 5


def make_archive(folder, megabytes):
    # half incompressible, half text, in files of 4 MiB, so the archive is
    # about the size asked for and holds a few dozen entries
    rnd = random.Random(1)
    tree = os.path.join(folder, "tree")
    os.makedirs(tree)
    made, i = 0, 0
    while made < megabytes << 20:
        path = os.path.join(tree, "f%03d" % i)
        with open(path, "wb") as f:
            if i % 2:
                f.write(rnd.randbytes(4 << 20))
            else:
                f.write(b"".join(b"%d line of text %x\n" % (n, n * 7919) for n in range(180000)))
        made += os.path.getsize(path) if i % 2 else os.path.getsize(path) // 6
        i += 1
    out = os.path.join(folder, "big.zip")
    subprocess.run(["zip", "-q", "-r", "-1", out, "."], cwd=tree, check=True)
    shutil.rmtree(tree)
    return out


def timed(fn):
    times = []
    for _ in range(ROUNDS):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    with tempfile.TemporaryDirectory(prefix="mksfx-bench-") as d:
        src = make_archive(d, megabytes)
        out = os.path.join(d, "out.exe")

        def run_mksfx():
            subprocess.run([MKSFX, "-o", out, "--zip", src], check=True)

        def run_copy():
            shutil.copyfile(src, out)

        def run_cat_zip_a():
            subprocess.run(["sh", "-c", 'cat "$0" "$1" > "$2"', STUB, src, out], check=True)
            subprocess.run(["zip", "-q", "-A", out], check=True)

        size = os.path.getsize(src) / (1 << 20)
        results = [("mksfx", timed(run_mksfx)), ("cp", timed(run_copy)), ("cat + zip -A", timed(run_cat_zip_a))]
        base = results[0][1]
        print("archive: %.1f MiB, median of %d rounds" % (size, ROUNDS))
        for name, t in results:
            print("  %-14s %7.3f s  %6.1f MiB/s  %5.2fx mksfx" % (name, t, size / t, t / base))


if __name__ == "__main__":
    main()
