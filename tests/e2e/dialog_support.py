"""What the dialog tests share on top of sfxtest: self-extractors made from
the current stub, driver runs under the watcher of build/win32/ui (which logs
the status line, the meter and the boxes of the main dialog as they change,
so that states too short to poll can be checked), screenshots kept in
build/screenshots, and a private copy of the Wine prefix for the cases that
must change its Windows folder."""

import os
import shutil
import subprocess

import sfxtest

UI_DIR = os.path.join(sfxtest.WIN32_BUILD, "ui")
SCREENSHOTS = os.path.join(sfxtest.BUILD, "screenshots")
STEP_TIMEOUT_MS = 15000


def uiwatch_path():
    return sfxtest.require(os.path.join(UI_DIR, "uiwatch.exe"), "the dialog watcher")


def meter_probe_path():
    return sfxtest.require(os.path.join(UI_DIR, "meter_probe.exe"), "the meter probe")


def wine_prefix_drive_c():
    return os.path.join(sfxtest.wine_prefix(), "drive_c")


def make_app(tc, files, *options, name="app.exe", method="store", tool="python", password=None, folder=None):
    """A self-extractor in tc's folder from `files` (as for write_tree), made
    with the stub of this build. folder=None keeps its own header folder out
    of the way: most tests choose one."""
    zip_path = sfxtest.make_zip(tc.path(name + ".zip"), files, tool=tool, method=method, password=password)
    opts = ["--stub", sfxtest.stub_path(), *options]
    if folder is not None:
        opts += ["--folder", folder]
    return sfxtest.make_sfx(tc.path(name), zip_path, *opts)


class Event:
    def __init__(self, ms, kind, value):
        self.ms, self.kind, self.value = ms, kind, value

    def __repr__(self):
        return f"{self.ms} {self.kind} {self.value!r}"


def read_events(log):
    """The watcher's lines as Events: kind is "text 109", "show", "hide",
    "pos", "range", "caption", "timer" or "box"; value the rest."""
    events = []
    if not os.path.exists(log):
        return events
    with open(log, encoding="latin-1") as f:
        for line in f:
            ms, _, rest = line.rstrip("\n").partition(" ")
            words = rest.split(" ", 2)
            if words[0] == "text":
                kind, value = "text " + words[1], sfxtest.unescape(words[2]) if len(words) > 2 else ""
            elif words[0] == "caption":
                kind, value = "caption", sfxtest.unescape(rest[len("caption "):])
            else:
                kind, value = words[0], " ".join(words[1:])
            events.append(Event(int(ms), kind, value))
    return events


class WatchedRun:
    def __init__(self, result, events):
        self.result, self.events = result, events

    def status_texts(self):
        return [e.value for e in self.events if e.kind == "text 109"]

    def kinds(self, *wanted):
        """The events of the given kinds, as "kind value" strings in order."""
        return [f"{e.kind} {e.value}" for e in self.events if e.kind in wanted]


def drive_watched(tc, program, steps, args=None, set_env=None, unset_env=(), wine_state=None,
                  timeout_ms=STEP_TIMEOUT_MS, expect_ok=True):
    """sfxtest.drive through the watcher: the driver runs with the
    environment changes given and returns with the log of the dialog's
    changes. wine_state selects another Wine prefix (see private_prefix)."""
    log = tc.path(f"watch-{len(os.listdir(tc.tmp))}.log")
    shot = os.path.join(sfxtest.artifacts_dir(), tc.id() + ".bmp")
    cmd = sfxtest.driver_command(program, steps, args=args, timeout_ms=timeout_ms, shot_on_fail=shot, times=True)
    # A copy of the hook of its own, so that a watcher running at the same
    # time (another test run) does not log into this run's file.
    hook = tc.path("uiwatch_hook.dll")
    if not os.path.exists(hook):
        shutil.copy(os.path.join(UI_DIR, "uiwatch_hook.dll"), hook)
    env_opts = ["--hook", sfxtest.winpath(hook)]
    for name, value in (set_env or {}).items():
        env_opts += ["--set", f"{name}={value}"]
    for name in unset_env:
        env_opts += ["--unset", name]
    # [wine-run, driver, args...] -> [wine-run, uiwatch, options, log, driver, args...]
    cmd = [cmd[0], uiwatch_path(), *env_opts, sfxtest.winpath(log), sfxtest.winpath(cmd[1]), *cmd[2:]]
    env = {"SFX_WINE_STATE": wine_state, "SFX_DISPLAY": sfxtest.display()} if wine_state else None
    limit = sfxtest._steps_budget_ms(steps, timeout_ms) / 1000 + sfxtest.HARNESS_MARGIN_S
    r = sfxtest._finish(sfxtest._spawn(cmd, env=env), limit)
    out = r.stdout.decode("utf-8", "replace")
    err = r.stderr.decode("utf-8", "replace")
    if err.strip():
        out += "".join(f"STDERR {line}\n" for line in err.splitlines())
    result = sfxtest.DriverResult(out, r.returncode, r.timed_out, cmd)
    run = WatchedRun(result, read_events(log))
    if expect_ok and not result.ok:
        tc.fail(result.describe() + f"\nwatch log: {run.events}")
    return run


def private_prefix(tc):
    """A Wine state folder with a prefix of its own, sharing the display:
    hard links for the system's libraries (half a gigabyte that Wine only
    reads), real copies of everything else. Its server is ended and the
    folder removed after the test. Returns the state folder (for
    drive_watched's wine_state) and the prefix's drive_c."""
    state = tc.path("wine-state")
    source = sfxtest.wine_prefix()
    sfxtest.wine_run("cmd", "/c", "exit", timeout=120)  # the shared prefix is ready
    prefix = os.path.join(state, "prefix")
    linked = [os.path.join(source, "drive_c", "windows", d) for d in ("system32", "winsxs")]
    for top, dirs, files in os.walk(source):
        target = os.path.join(prefix, os.path.relpath(top, source))
        os.makedirs(target, exist_ok=True)
        link = any(top == d or top.startswith(d + os.sep) for d in linked)
        for name in dirs + files:
            src, dst = os.path.join(top, name), os.path.join(target, name)
            if os.path.islink(src):
                os.symlink(os.readlink(src), dst)
            elif name in files:
                os.link(src, dst) if link else shutil.copy2(src, dst)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(top, d))]

    def stop():
        subprocess.run([sfxtest.WINE_RUN, "--stop"], env=dict(os.environ, SFX_WINE_STATE=state,
                       SFX_DISPLAY=sfxtest.display()), timeout=60, check=False)
        shutil.rmtree(state, ignore_errors=True)
    tc.addCleanup(stop)
    return state, os.path.join(prefix, "drive_c")


def keep_screenshot(source, name):
    """Converts a screenshot (BMP from the driver's shot step, or anything
    ImageMagick reads) into build/screenshots/NAME.png; returns that path."""
    os.makedirs(SCREENSHOTS, exist_ok=True)
    target = os.path.join(SCREENSHOTS, name + ".png")
    subprocess.run(["convert", source, target], check=True, timeout=60)
    return target


def read_ppm(path):
    """(width, height, rows) of a binary PPM; rows[y][x] is an (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    px = data[at:at + w * h * 3]
    rows = [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]
    return w, h, rows


def to_ppm(source, tc):
    """An 8-bit binary PPM copy of a screenshot, in tc's folder."""
    target = tc.path(os.path.splitext(os.path.basename(source))[0] + ".ppm")
    subprocess.run(["convert", source, "-depth", "8", target], check=True, timeout=60)
    return target
