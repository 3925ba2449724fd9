"""Harness for the end-to-end tests: the stub and other Win32 programs run
under Wine (scripts/wine-run) and are scripted through the test driver
(build/win32/driver/sfxdriver.exe, step syntax at the top of
tests/driver/sfxdriver.cpp). Standard library only.

    r = sfxtest.drive(exe, ["dialog", "click:1", "box:ok"], args="-AUTO")
    r.assert_ok()
    r.boxes[0].text, r.dialogs[0].text(106), r.exit_code

Environment: SFX_BUILD overrides build/, SFX_WIN32_BUILD and SFX_HOST_BUILD
build/win32 and build/host, SFX_DRIVER_DIR the folder of the driver and the
fixture, SFX_WINE_STATE the folder of the Wine prefix and display (as for
wine-run), SFX_KEEP_TMP=1 keeps the temporary folders of the tests.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("SFX_BUILD", os.path.join(ROOT, "build"))
WIN32_BUILD = os.environ.get("SFX_WIN32_BUILD", os.path.join(BUILD, "win32"))
HOST_BUILD = os.environ.get("SFX_HOST_BUILD", os.path.join(BUILD, "host"))
DRIVER_DIR = os.environ.get("SFX_DRIVER_DIR", os.path.join(WIN32_BUILD, "driver"))
WINE_STATE = os.environ.get("SFX_WINE_STATE", os.path.join(ROOT, "build", "wine"))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")

DEFAULT_STEP_TIMEOUT_MS = 20000
# What "-info" shows after the info text: the words a script may give.
COMMAND_LINE_HELP = ("Words, in any order:\n"
                     "-AUTO [folder]: unzip at once, close after success\n"
                     "-NOAUTO: wait for the user\n"
                     "-OVERWRITE, -KEEP: replace or keep existing files (exit code 4)\n"
                     "-PASSWORDFILE=file: the password is its first line\n"
                     "-SILENT: no window\n"
                     "-PROGRESS: nothing waits\n"
                     "-LOG=file: a log")


def info_box_text(info):
    """The text of the "-info" box for a file whose info text is info."""
    return info + "\n\n" + COMMAND_LINE_HELP if info else COMMAND_LINE_HELP
# Beyond the driver's own deadlines: Wine start-up, a cold prefix (wineboot
# takes about 8 s) and a loaded CI machine.
HARNESS_MARGIN_S = 60


# ---- locations ------------------------------------------------------------

def require(path, what=None):
    """path, or a clear error when it has not been built."""
    if not os.path.exists(path):
        raise FileNotFoundError(f"{what or 'file'} not found: {path} (run scripts/build)")
    return path


def stub_path():
    return require(os.path.join(WIN32_BUILD, "sfxstub.exe"), "the stub")


def mksfx_path():
    return require(os.environ.get("MKSFX", os.path.join(HOST_BUILD, "mksfx")), "mksfx")


def driver_path():
    return require(os.path.join(DRIVER_DIR, "sfxdriver.exe"), "the test driver")


def fixture_path():
    return require(os.path.join(DRIVER_DIR, "fixture_app.exe"), "the driver's fixture")


def wine_prefix():
    return os.path.join(WINE_STATE, "prefix")


def display():
    """The X display of the Wine programs (started by wine-run on first use)."""
    if os.environ.get("SFX_DISPLAY"):
        return os.environ["SFX_DISPLAY"]
    with open(os.path.join(WINE_STATE, "display")) as f:
        return f.read().strip()


def winpath(path):
    """A Linux path as Wine programs see it: C:\\... inside the prefix's
    drive_c, Z:\\... (the whole file system) otherwise. A path that is a
    Windows path already (A:\\setup.exe) stays as it is."""
    if re.match(r"^[A-Za-z]:\\", path):
        return path
    p = os.path.abspath(path)
    c = os.path.join(wine_prefix(), "drive_c")
    if p == c or p.startswith(c + os.sep):
        return "C:" + (p[len(c):] or "\\").replace("/", "\\")
    return "Z:" + p.replace("/", "\\")


def unixpath(path):
    """The reverse of winpath for C: and Z: paths."""
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/")
    if drive == "Z:":
        return rest or "/"
    if drive == "C:":
        return os.path.join(wine_prefix(), "drive_c") + rest
    raise ValueError(f"not a C: or Z: path: {path!r}")


# ---- running Win32 programs -----------------------------------------------

class RunResult:
    def __init__(self, returncode, stdout, stderr, timed_out):
        self.returncode, self.stdout, self.stderr, self.timed_out = returncode, stdout, stderr, timed_out


# Wine's own processes, which a run may happen to start and which must
# outlive it: the server, the display, and the programs of C:\windows.
_WINE_UNIX = {"wineserver", "wineserver32", "wineserver64", "xvfb"}


def _is_wine_system(cmdline):
    first = cmdline.split(b"\0")[0].decode(errors="replace").strip().lower()
    if first.startswith("c:\\windows\\"):
        return True
    return bool(first) and os.path.basename(first.split()[0]) in _WINE_UNIX


def _spawn(cmd, cwd=None, env=None):
    e = dict(os.environ)
    e.update(env or {})
    # Every process of the run carries the tag in its environment; Wine
    # starts the children of GUI programs in sessions of their own, so the
    # process group alone does not reach them.
    tag = uuid.uuid4().hex
    e["SFX_RUN_TAG"] = tag
    proc = subprocess.Popen(cmd, cwd=cwd, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    proc.sfx_tag = tag
    return proc


def _tagged_pids(tag):
    needle = f"SFX_RUN_TAG={tag}".encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if not _is_wine_system(cmdline):
            pids.append(int(pid))
    return pids


def _finish(proc, timeout):
    try:
        out, err = proc.communicate(timeout=timeout)
        return RunResult(proc.returncode, out, err, False)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        for pid in _tagged_pids(proc.sfx_tag):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        out, err = proc.communicate()
        return RunResult(None, out, err, True)


def wine_run(program, *args, timeout=60, cwd=None, env=None):
    """Runs a Win32 program under scripts/wine-run; its arguments go through
    Wine's quoting. Never outlives timeout (seconds)."""
    return _finish(_spawn([WINE_RUN, program, *args], cwd=cwd, env=env), timeout)


def stop_wine():
    subprocess.run([WINE_RUN, "--stop"], timeout=60, check=False)


# ---- driver output --------------------------------------------------------

_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
_TIME = re.compile(r" @(\d+)$")
_FIELD = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S*)')


def unescape(quoted):
    """The text of a driver field: quotes removed, C escapes resolved."""
    s = quoted[1:-1] if quoted.startswith('"') else quoted
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n == "x":
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append(_ESCAPES.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def parse_fields(rest):
    return {k: unescape(v) for k, v in _FIELD.findall(rest)}


def _int_or_none(s):
    return None if s in (None, "", "none") else int(s)


class Box:
    """A message box as the driver saw it before pressing `press`."""

    def __init__(self, f):
        self.caption = f.get("caption", "")
        self.text = f.get("text", "")
        self.icon = f.get("icon")            # none error question warning information other unknown
        self.buttons = [] if f.get("buttons") in (None, "none") else f["buttons"].split(",")
        self.default = f.get("default")      # a button name or "none"
        self.owner = f.get("owner")          # none dialog password box other
        self.process = f.get("process")      # started other
        self.press = f.get("press")

    def __repr__(self):
        return (f"Box(caption={self.caption!r}, text={self.text!r}, icon={self.icon}, "
                f"buttons={self.buttons}, default={self.default}, owner={self.owner})")


class Control:
    def __init__(self, f):
        self.id = int(f["id"])
        self.cls = f.get("class")
        self.visible = f.get("visible") == "1"
        self.enabled = f.get("enabled") == "1"
        self.checked = _int_or_none(f.get("checked"))
        self.default = None if "default" not in f else f["default"] == "1"
        self.rect = tuple(int(v) for v in f.get("rect", "0,0,0,0").split(","))  # x, y, width, height in the dialog
        self.text = f.get("text", "")

    def __repr__(self):
        return (f"Control({self.id}, {self.cls}, visible={self.visible}, enabled={self.enabled}, "
                f"text={self.text!r})")


class Dialog:
    """A snapshot of the main or the password dialog."""

    def __init__(self, f):
        self.kind = f.get("kind")
        self.caption = f.get("caption", "")
        self.defid = _int_or_none(f.get("defid"))
        self.rect = tuple(int(v) for v in f.get("rect", "0,0,0,0").split(","))  # x, y, width, height
        self.owner = f.get("owner")
        self.owner_handle = _int_or_none(f.get("ownerhandle"))  # 0 when it has none
        self.process = f.get("process")
        self.controls = []

    def control(self, cid):
        for c in self.controls:
            if c.id == cid:
                return c
        raise KeyError(f"no control {cid} in {self.kind} dialog: {[c.id for c in self.controls]}")

    def text(self, cid):
        return self.control(cid).text

    def __repr__(self):
        return f"Dialog({self.kind}, caption={self.caption!r}, controls={self.controls})"


class Text:
    def __init__(self, f):
        self.id = int(f["id"])
        self.text = f.get("text", "")

    def __repr__(self):
        return f"Text({self.id}, {self.text!r})"


class DriverResult:
    """The parsed output of one driver run, in order in `events`."""

    def __init__(self, output, returncode, timed_out=False, command=None):
        self.output = output
        self.returncode = returncode      # the driver's: 0 passed, 1 step failed, 2 usage, 3 no start
        self.timed_out = timed_out        # the harness had to end it
        self.command = command
        self.events = []
        self.boxes, self.dialogs, self.texts, self.shots, self.notes = [], [], [], [], []
        self.browsed = []                 # the texts of the items browse: selected
        self.pid = None
        self.screen = None
        self.exit_code = None             # the program's, when it ended
        self.fail = None                  # "step N (STEP): reason"
        self.killed = False
        self.exit_at_ms = None
        dialog = None
        for line in output.splitlines():
            at = _TIME.search(line)  # from --times
            if at:
                line = line[:at.start()]
            self._at = int(at.group(1)) if at else None
            kind, _, rest = line.partition(" ")
            if kind == "CTL" and dialog is not None:
                dialog.controls.append(Control(parse_fields(rest)))
                continue
            if kind == "END":
                dialog = None
                continue
            if kind == "START":
                f = parse_fields(rest)
                self.pid = _int_or_none(f.get("pid"))
                if "screen" in f:
                    self.screen = tuple(int(v) for v in f["screen"].split("x"))
            elif kind == "BOX":
                self._add(self.boxes, Box(parse_fields(rest)))
            elif kind == "DIALOG":
                dialog = Dialog(parse_fields(rest))
                self._add(self.dialogs, dialog)
            elif kind == "TEXT":
                self._add(self.texts, Text(parse_fields(rest)))
            elif kind == "SHOT":
                self._add(self.shots, parse_fields(rest).get("file"))
            elif kind == "EXIT":
                self.exit_code = int(rest)
                self.exit_at_ms = self._at
            elif kind == "FAIL":
                self.fail = rest
            elif kind == "KILLED":
                self.killed = True
            elif kind == "NOTE":
                self.notes.append(rest)
            elif kind == "BROWSE":
                self.browsed.append(parse_fields(rest).get("text"))

    def _add(self, lst, obj):
        if not isinstance(obj, str):
            obj.at_ms = self._at  # ms since the driver started, with times=True
        lst.append(obj)
        self.events.append(obj)

    @property
    def ok(self):
        return self.returncode == 0 and self.fail is None and not self.timed_out

    def assert_ok(self):
        if not self.ok:
            raise AssertionError(self.describe())
        return self

    def describe(self):
        why = "harness timeout" if self.timed_out else (self.fail or f"driver exit {self.returncode}")
        return f"driver run failed: {why}\ncommand: {self.command}\n--- output ---\n{self.output}"


def _steps_budget_ms(steps, timeout_ms):
    """An upper bound of the driver's own deadlines for these steps."""
    current = timeout_ms or DEFAULT_STEP_TIMEOUT_MS
    total = current  # the final wait for the program
    for s in steps:
        verb, _, arg = s.partition(":")
        if verb == "timeout" and arg.isdigit():
            current = int(arg)
        elif verb in ("sleep", "nobox") and arg.isdigit():
            total += int(arg)
        elif verb in ("box", "password"):
            total += 2 * current
        elif verb in ("dialog", "pwdialog", "peekbox", "answer", "text", "enabled", "visible", "gone", "sync",
                      "waitfile", "exit"):
            total += current
        elif verb == "freeze":
            total += 300  # its check that the thread no longer answers
    return total


def driver_command(program, steps, args=None, cwd=None, timeout_ms=None, shot_on_fail=None, times=False,
                   env=None, unquoted=False):
    cmd = [WINE_RUN, driver_path()]
    if times:
        cmd.append("--times")
    # Set inside Wine by the driver: Wine takes TMP, TEMP and PATH of the
    # Windows environment from the registry, not from Linux.
    for name, value in (env or {}).items():
        cmd += ["--env", f"{name}={value}"]
    if unquoted:
        cmd.append("--unquoted")
    if cwd is not None:
        cmd += ["--cwd", winpath(cwd)]
    if args is not None:
        cmd += ["--args", args]
    if timeout_ms is not None:
        cmd += ["--timeout", str(timeout_ms)]
    if shot_on_fail is not None:
        cmd += ["--shot-on-fail", winpath(shot_on_fail)]
    return cmd + [winpath(program), *steps]


class DriverRun:
    """A driver run in the background (for screenshots while it runs)."""

    def __init__(self, program, steps, locale=None, **kw):
        self.command = driver_command(program, steps, **kw)
        self.limit = _steps_budget_ms(steps, kw.get("timeout_ms")) / 1000 + HARNESS_MARGIN_S
        # Wine takes the user's language from the Linux locale.
        self.proc = _spawn(self.command, env={"LC_ALL": locale} if locale else None)

    def wait(self):
        r = _finish(self.proc, self.limit)
        out = r.stdout.decode("utf-8", "replace")
        err = r.stderr.decode("utf-8", "replace")
        if err.strip():
            out += "".join(f"STDERR {l}\n" for l in err.splitlines())
        return DriverResult(out, r.returncode, r.timed_out, self.command)


def start_drive(program, steps, **kw):
    return DriverRun(program, steps, **kw)


def drive(program, steps, args=None, cwd=None, timeout_ms=None, shot_on_fail=None, times=False,
          env=None, unquoted=False, locale=None):
    """Runs `program` (a Linux path) under the driver with the argument text
    `args` (verbatim), the working folder `cwd` and the step list; returns a
    DriverResult. Failing steps do not raise: call assert_ok() or look at
    .fail. The harness ends the run itself if the driver's deadlines fail."""
    return start_drive(program, steps, args=args, cwd=cwd, timeout_ms=timeout_ms, shot_on_fail=shot_on_fail,
                       times=times, env=env, unquoted=unquoted, locale=locale).wait()


def drive_held(program, before, after, inspect, gate_dir, **kw):
    """Runs the steps `before`, holds the run there while `inspect()` looks
    (the driver waits for a file in gate_dir that is written once inspect
    has returned), then the steps `after`. Returns (what inspect returned,
    None when the run never got there; the DriverResult)."""
    up, go = os.path.join(gate_dir, "held.up"), os.path.join(gate_dir, "held.go")
    run = start_drive(program, before + [f"touch:{winpath(up)}", f"waitfile:{winpath(go)}"] + after, **kw)
    deadline = time.monotonic() + run.limit
    while not os.path.exists(up) and run.proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    try:
        seen = inspect() if os.path.exists(up) else None
    finally:
        with open(go, "w"):
            pass
    return seen, run.wait()


# ---- screenshots ----------------------------------------------------------

def screenshot(path):
    """The whole Xvfb screen as PNG (or any format `import` infers from the
    name); returns the path."""
    env = dict(os.environ, DISPLAY=display())
    subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return path


def artifacts_dir():
    d = os.path.join(BUILD, "e2e-artifacts")
    os.makedirs(d, exist_ok=True)
    return d


# ---- files and archives ---------------------------------------------------

def temp_dir(tag="test"):
    return tempfile.mkdtemp(prefix=f"sfx-e2e-{re.sub(r'[^A-Za-z0-9_.-]', '_', tag)[-40:]}-")


def write_tree(root, files):
    """files: relative name ('/' separated) -> bytes, str (UTF-8) or None
    (a folder)."""
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
    return root


def read_tree(root):
    """relative name -> bytes for files, None for folders (empty or not)."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        for d in dirnames:
            tree[d if rel == "." else f"{rel}/{d}"] = None
        for n in filenames:
            with open(os.path.join(dirpath, n), "rb") as f:
                tree[n if rel == "." else f"{rel}/{n}"] = f.read()
    return tree


ZIP_TOOLS = ("python", "zip", "7zz", "bsdtar")


def make_zip(path, files, tool="python", method="deflate", password=None):
    """Writes `files` (as for write_tree) into a new ZIP archive at path with
    a real writer: python (zipfile), zip (Info-ZIP), 7zz or bsdtar. method is
    "deflate" or "store"; password uses the traditional encryption (not with
    python, whose zipfile cannot write it). Returns path."""
    if method not in ("deflate", "store"):
        raise ValueError(method)
    if os.path.exists(path):
        os.remove(path)
    path = os.path.abspath(path)
    if tool == "python":
        if password is not None:
            raise ValueError("python's zipfile cannot encrypt")
        kind = zipfile.ZIP_DEFLATED if method == "deflate" else zipfile.ZIP_STORED
        with zipfile.ZipFile(path, "w", kind) as z:
            for name, data in files.items():
                if data is None:
                    z.writestr(name.rstrip("/") + "/", b"")
                else:
                    z.writestr(name, data.encode() if isinstance(data, str) else data)
        return path
    src = tempfile.mkdtemp(prefix="sfx-zipsrc-")
    try:
        write_tree(src, files)
        top = sorted(os.listdir(src))
        if tool == "zip":
            cmd = ["zip", "-q", "-r", "-X", "-0" if method == "store" else "-6"]
            if password is not None:
                cmd += ["-P", password]
            cmd += [path, *top]
        elif tool == "7zz":
            cmd = ["7zz", "a", "-tzip", "-bd", "-y", "-mx0" if method == "store" else "-mm=Deflate"]
            if password is not None:
                cmd += [f"-p{password}", "-mem=ZipCrypto"]
            cmd += [path, *top]
        elif tool == "bsdtar":
            cmd = ["bsdtar", "--format", "zip"]
            if method == "store":
                cmd += ["--options", "zip:compression=store"]
            if password is not None:
                cmd += ["--options", "zip:encryption=traditional", "--passphrase", password]
            cmd += ["-cf", path, *top]
        else:
            raise ValueError(f"unknown writer {tool}")
        subprocess.run(cmd, cwd=src, check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    finally:
        shutil.rmtree(src, ignore_errors=True)
    return path


def make_sfx(exe, zip_path, *options):
    """Runs mksfx -o exe --zip zip_path OPTIONS...; returns exe."""
    r = subprocess.run([mksfx_path(), "-o", exe, "--zip", zip_path, *options], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"mksfx failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return exe


def refuses_at_check_byte(archive, wrong):
    """True when the first encrypted entry's check byte refuses the password
    wrong. One wrong password in 256 passes it (random encryption headers),
    and then the run ends in a CRC error instead."""
    with zipfile.ZipFile(archive) as z:
        first = next(i for i in z.infolist() if i.flag_bits & 1)
        try:
            z.open(first, pwd=wrong.encode()).close()
        except RuntimeError:
            return True
    return False


def refusing(make, wrong, tries=16):
    """make() again until what it makes refuses wrong at the check byte."""
    for _ in range(tries):
        made = make()
        if refuses_at_check_byte(made, wrong):
            return made
    raise AssertionError(f"{tries} archives in a row let {wrong!r} pass the check byte")


# ---- test case base -------------------------------------------------------

class SfxTestCase(unittest.TestCase):
    """A fresh temporary folder per test in self.tmp; self.drive() keeps a
    screenshot of a failed run in build/e2e-artifacts."""

    def setUp(self):
        self.tmp = temp_dir(self.id().rsplit(".", 1)[-1])
        if os.environ.get("SFX_KEEP_TMP") != "1":
            self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def drive(self, program, steps, expect_ok=True, **kw):
        shot = os.path.join(artifacts_dir(), self.id() + ".bmp")
        kw.setdefault("shot_on_fail", shot)
        r = drive(program, steps, **kw)
        if expect_ok and not r.ok:
            self.fail(r.describe() + (f"\nscreenshot: {shot}" if r.shots else ""))
        return r
