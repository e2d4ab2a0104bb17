#!/usr/bin/python3
# Start-up, memory, second start and page → native, side by side: the app
# (its test build), the engine's floor (bench/minimal_webkit.c) and Chromium
# in app mode, each on the same stand-in page served over HTTPS by this
# script, under one virtual display and one session bus. Runs inside the
# network and mount namespaces that scripts/bench sets up (the service's host
# name points at this machine's private loopback there).
#
# What the user sees is read from the window's pixels (bench/launch.c): the
# first painted pixel and the page on screen, beside the window's map and the
# page's own `load` report. Memory is sampled only while no other engine
# process runs on the machine (their shared libraries would change PSS).
#
# Prints one JSON object: every sample and its median. Measures only; nothing
# here passes or fails on a time.
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Failure, ReplyHandler, _Server, start_display_and_bus, wait_for  # noqa: E402
HOST = "app.tavolin.com"
URL = f"https://{HOST}/"
ATSPI = "/usr/libexec/at-spi-bus-launcher"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---- The stand-in page --------------------------------------------------------


class StandIn:
    """Serves bench/page.html for every path, stamps each /loaded report on
    arrival (CLOCK_MONOTONIC, the launcher's clock), and hands an armed script
    to the page that asks for /job."""

    def __init__(self, cert, key):
        with open(os.path.join(HERE, "page.html"), "rb") as f:
            self.page = f.read()
        self.lock = threading.Condition()
        self.loaded = []
        self.results = []
        self.job = None
        server = self

        class Handler(ReplyHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                if self.path.startswith("/job"):
                    with server.lock:
                        job, server.job = server.job, None
                    return self.reply(200, job.encode(), "text/javascript") if job else self.reply(204)
                if self.path.startswith("/favicon"):
                    return self.reply(404)
                self.reply(200, server.page, "text/html; charset=utf-8")

            def do_POST(self):
                at = time.monotonic_ns()
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length) or b"null")
                with server.lock:
                    if self.path.startswith("/loaded"):
                        server.loaded.append((at, body))
                    elif self.path.startswith("/result"):
                        server.results.append(body)
                    server.lock.notify_all()
                self.reply(204)

        self.https = _Server(("127.0.0.1", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.https.socket = context.wrap_socket(self.https.socket, server_side=True)
        threading.Thread(target=self.https.serve_forever, daemon=True).start()

    def loads(self):
        with self.lock:
            return len(self.loaded)

    def loaded_after(self, count):
        with self.lock:
            return self.loaded[count][0] if len(self.loaded) > count else None

    def arm(self, js):
        with self.lock:
            self.job = js
            self.results.clear()

    def result(self):
        with self.lock:
            return self.results[-1] if self.results else None


# ---- Processes ------------------------------------------------------------------


def children_of():
    """Every live process's parent, by id."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            # The command name may hold spaces; the fields after it do not.
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return parents


def tree(roots):
    parents = children_of()
    found = set(roots)
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in found and pid not in found:
                found.add(pid)
                grew = True
    return {pid for pid in found if pid in parents}


def memory(pid):
    """(PSS, RSS, USS) in KiB of one process; zeros when it has gone. USS is
    what the process alone holds: its private pages, clean and dirty."""
    pss = rss = uss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return pss, rss, uss


ENGINE_LIBRARIES = ("libwebkit2gtk-", "libwebkitgtk-", "libjavascriptcoregtk-", "/chromium/chromium",
                    "/chromium/libEGL", "libQt5WebEngineCore", "libQt6WebEngineCore")


def engine_processes(exclude):
    """Processes on the machine, outside exclude, that map a web engine's
    libraries (another helper's tests, a browser): they share pages with the
    measured program, which moves its PSS."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in exclude:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                if any(lib in line for line in f for lib in ENGINE_LIBRARIES):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_for_engines_to_leave(exclude, limit):
    """Waits up to limit seconds for every other engine process to end; how
    many were left."""
    deadline = time.monotonic() + limit
    while True:
        others = engine_processes(exclude)
        if not others or time.monotonic() >= deadline:
            return len(others)
        time.sleep(0.5)


def threads_of(pids):
    names = []
    for pid in pids:
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    names.append(f.read().strip())
        except OSError:
            pass
    return names


def mapped(pids, suffix):
    """Base names of the files ending in suffix that the processes map."""
    names = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/maps") as f:
                for line in f:
                    path = line.split()[-1]
                    if path.endswith(suffix):
                        names.add(os.path.basename(path))
        except (OSError, IndexError):
            pass
    return sorted(names)


def renderer(kind, pids):
    """How the program puts its pages on screen, read from its processes: a
    compositor thread, GL rasteriser threads (Mesa's llvmpipe renders GL on
    the CPU), or neither."""
    threads = threads_of(pids)
    drivers = [d for d in mapped(pids, "_dri.so") if d != "swrast_dri.so"]
    gl = "llvmpipe (software GL)" if any(t.startswith("llvmpipe") for t in threads) else ", ".join(drivers)
    if kind == "chromium":
        return "software compositing (--disable-gpu)"
    if any(t.endswith("Compositor") for t in threads):
        return "GL compositing on " + (gl or "?")
    return "no compositing, CPU painting"


def cpu_ms(pid):
    """User and system time the process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Desktop:
    """One Xvfb, one session bus and the clocked notification server for the
    whole run; a fresh HOME and XDG folders for every program start."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tavolin-bench.")
        self.infra = []
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "GIO_USE_VFS": "local",
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
        }
        start_display_and_bus(self._infra, self.dir, self.base_env)
        # The accessibility bus runs in every desktop session; started here,
        # it is nobody's cost (otherwise the first engine to ask starts it).
        if os.path.exists(ATSPI):
            self._infra([ATSPI, "--launch-immediately"], "at-spi.log")
        self.notify_log = f"{self.dir}/notifications.jsonl"
        self._infra(["/usr/bin/python3", os.path.join(HERE, "notify_clock.py"), self.notify_log], "notifyd.log")
        wait_for(lambda: os.path.exists(self.notify_log), 10, "the notification server")
        self.runs = 0

    def _infra(self, argv, logname, **kw):
        out = open(os.path.join(self.dir, logname), "ab")
        proc = subprocess.Popen(argv, env=getattr(self, "base_env", None), stdout=out, stderr=subprocess.STDOUT, **kw)
        out.close()
        self.infra.append(proc)
        return proc

    def fresh_env(self):
        self.runs += 1
        d = os.path.join(self.dir, f"run{self.runs}")
        env = dict(self.base_env)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
            env[key] = os.path.join(d, sub)
            os.makedirs(env[key], exist_ok=True)
        os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
        return d, env

    def infra_pids(self):
        return tree([p.pid for p in self.infra])

    def close(self):
        for proc in reversed(self.infra):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.infra):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        # What the desktop's buses started on request came back to this
        # process (a subreaper): stop it too, by id.
        for pid in tree([os.getpid()]) - {os.getpid()}:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        reap()
        shutil.rmtree(self.dir, ignore_errors=True)


def program_pids(desktop):
    """The measured program's processes: everything under this process but
    the desktop's own, the accessibility registry that the desktop's bus
    started on the first engine's request, and the launcher's finished
    watcher."""
    pids = tree([os.getpid()]) - desktop.infra_pids() - {os.getpid()}
    return {pid for pid in pids if not process_name(pid).startswith(("at-spi", "bench_launch"))}


class Launch:
    """One program started through bench_launch: its process (same id as the
    launcher), and the moments the launcher stamps (exec, map; with shots
    given, the first painted pixel and the page on screen, and screenshots of
    the window at its map and 200 ms later)."""

    def __init__(self, tools, argv, env, folder, logname, shots=None):
        self.marks = os.path.join(folder, logname + ".marks")
        self.shots = shots
        out = open(os.path.join(folder, logname + ".log"), "ab")
        pixels = ["--pixels", shots] if shots else []
        self.proc = subprocess.Popen([tools["launch"], *pixels, self.marks, *argv], env=env, stdout=out,
                                     stderr=subprocess.STDOUT)
        out.close()

    def _marks(self):
        try:
            with open(self.marks) as f:
                return dict((line.split()[0], line.split()[1:]) for line in f if line.strip())
        except OSError:
            return {}

    def exec_ns(self):
        m = wait_for(lambda: self._marks().get("exec"), 10, "the launch")
        return int(m[0])

    def map(self, timeout=60):
        m = wait_for(lambda: self._marks().get("map"), timeout, "a window to be mapped")
        return int(m[0]), m[1]

    def moment(self, name, timeout=60):
        m = wait_for(lambda: self._marks().get(name), timeout, f"the window's {name}")
        return int(m[0])

    def keep_shots(self, into):
        """The two screenshots as PNG files in into, named after the run."""
        os.makedirs(into, exist_ok=True)
        for moment in ("map", "200ms"):
            ppm = f"{self.shots}-{moment}.ppm"
            # The second is written once the watcher is done.
            wait_for(lambda: os.path.exists(ppm), 10, f"the screenshot at {moment}")
            png_from_ppm(ppm, os.path.join(into, f"{os.path.basename(self.shots)}-{moment}.png"))


def png_from_ppm(source, target):
    with open(source, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(target, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def wait_exit(proc, timeout):
    """Blocks until proc ends (no polling: its pidfd becomes readable) and
    returns the moment it ended."""
    fd = os.pidfd_open(proc.pid)
    try:
        if not select.select([fd], [], [], timeout)[0]:
            raise subprocess.TimeoutExpired(proc.args, timeout)
        ended = time.monotonic_ns()
    finally:
        os.close(fd)
    proc.wait()
    return ended


def stop(pids, first, timeout=10):
    """Stops the program (SIGTERM to its main process, which the app takes
    as Quit), then whatever of its tree is left, each by id."""
    try:
        os.kill(first.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        first.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        pass
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if first.poll() is None:
        first.kill()
        first.wait()
    # Gone means reaped: a zombie would still be counted in the next run.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        reap()
        if not any(os.path.exists(f"/proc/{pid}") for pid in pids):
            break
        time.sleep(0.05)


def reap():
    """Orphans of the measured programs are reparented to this process (a
    subreaper): collect them."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# ---- The three programs ------------------------------------------------------------


def command(kind, tools, folder):
    if kind in ("tavolin", "before"):
        return [tools[kind]]
    if kind == "minimal":
        return [tools["minimal"], URL, tools["cert"], HOST]
    # Chromium in app mode, with a fresh profile and the machine's flags for
    # a closed network; the stand-in's certificate trusted by its key.
    return ["chromium", f"--app={URL}", f"--user-data-dir={folder}/chromium", "--no-sandbox", "--disable-gpu",
            "--disable-quic", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic", "--test-type",
            f"--ignore-certificate-errors-spki-list={tools['spki']}", "--window-size=1280,820"]


def cold_start(kind, tools, desktop, stand_in, settle, shots_dir, run):
    folder, env = desktop.fresh_env()
    before = stand_in.loads()
    launch = Launch(tools, command(kind, tools, folder), env, folder, kind,
                    shots=os.path.join(folder, f"{kind}-run{run}"))
    try:
        exec_ns = launch.exec_ns()
        map_ns, _ = launch.map()
        paint_ns = launch.moment("paint")
        loaded_ns = wait_for(lambda: stand_in.loaded_after(before), 60, f"the page to load in {kind}")
        # CPU time to the page loaded: less at the mercy of a busy machine
        # than the wall-clock moments.
        cpu = sum(cpu_ms(pid) for pid in program_pids(desktop))
        screen_ns = launch.moment("page")
        launch.keep_shots(shots_dir)
        time.sleep(settle)
        pids = program_pids(desktop)
        # Memory only while no other engine process shares its libraries.
        others = wait_for_engines_to_leave(pids | {os.getpid()}, 120)
        pss = rss = uss = 0
        for pid in pids:
            p, r, u = memory(pid)
            pss += p
            rss += r
            uss += u
        main_rss = memory(launch.proc.pid)[1]
        names = sorted(process_name(pid) for pid in pids)
        def ms(ns):
            return (ns - exec_ns) / 1e6

        return {"window_ms": ms(map_ns), "paint_ms": ms(paint_ns), "loaded_ms": ms(loaded_ns),
                "screen_ms": ms(screen_ns), "cpu_ms": cpu, "pss_total_mib": pss / 1024, "rss_total_mib": rss / 1024,
                "uss_total_mib": uss / 1024, "rss_main_mib": main_rss / 1024, "processes": names,
                "other_engine_processes": others, "renderer": renderer(kind, pids), "load": os.getloadavg()}
    finally:
        pids = program_pids(desktop)
        stop(pids, launch.proc)
        shutil.rmtree(folder, ignore_errors=True)


# ---- Page → native, and the second start, in one session of the app -------------

PROBE = r"""
var invoke = window.__TAVOLIN_INTERNALS__.invoke;
var cmd = 'plugin:notification|is_permission_granted';
var tick = Infinity;
for (var i = 0; i < 1000; i++) {
  var a = performance.now(), b = performance.now();
  while (b === a) b = performance.now();
  tick = Math.min(tick, b - a);
}
for (var i = 0; i < 50; i++) await invoke(cmd);
var single = [];
for (var i = 0; i < 300; i++) {
  var t = performance.now();
  await invoke(cmd);
  single.push(performance.now() - t);
}
// The page's clock counts whole milliseconds: each sample is the mean of
// BATCH calls in a row.
var batches = [];
for (var b = 0; b < SAMPLES; b++) {
  var t = performance.now();
  for (var i = 0; i < BATCH; i++) await invoke(cmd);
  batches.push((performance.now() - t) / BATCH);
}
var notes = [];
for (var i = 0; i < NOTES; i++) {
  await new Promise(function (ok) { setTimeout(ok, 120); });
  var at = performance.timeOrigin + performance.now();
  new Notification('bench ' + i, { body: 'page to presenter' });
  notes.push([i, at / 1000]);
}
await new Promise(function (ok) { setTimeout(ok, 500); });
return { tick: tick, single: single, batches: batches, notes: notes, permission: Notification.permission };
"""


BATCH = 20


def window_viewable(tools, env, wid):
    r = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True)
    return "IsViewable" in r.stdout


def app_session(tools, desktop, stand_in, runs, notes):
    # A tray to close the window to (without one the app minimises it).
    desktop._infra(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                    "--SetDockType", "false"], "trayer.log")
    folder, env = desktop.fresh_env()
    stand_in.arm(PROBE.replace("NOTES", str(notes)).replace("SAMPLES", str(notes)).replace("BATCH", str(BATCH)))
    before = stand_in.loads()
    first = Launch(tools, [tools["tavolin"]], env, folder, "first")
    out = {}
    try:
        _, wid = first.map()
        wait_for(lambda: stand_in.loaded_after(before), 60, "the page to load in the app")
        result = wait_for(stand_in.result, 120, "the page → native probes")
        if not result.get("ok"):
            raise RuntimeError(f"the probes failed in the page: {result.get('error')}")
        value = result["value"]
        arrived = {}
        with open(desktop.notify_log) as f:
            for line in f:
                entry = json.loads(line)
                if entry.get("event") == "notify" and entry["summary"].startswith("bench "):
                    arrived[int(entry["summary"].split()[1])] = entry["wall"]
        out["notification_ms"] = [(arrived[i] - at) * 1000 for i, at in value["notes"] if i in arrived]
        out["notifications_lost"] = len(value["notes"]) - len(out["notification_ms"])
        out["invoke_single_ms"] = value["single"]
        out["invoke_batch_ms"] = value["batches"]
        out["page_clock_tick_ms"] = value["tick"]
        out["page_permission"] = value["permission"]

        # The second start: the window closed to the tray, then a second copy
        # started; the moment is the first copy's window mapped again.
        handover, ended = [], []
        for n in range(runs):
            subprocess.run([tools["xclose"], wid], env=env, check=True)
            wait_for(lambda: not window_viewable(tools, env, wid), 10, "the window to be hidden")
            time.sleep(0.3)
            second = Launch(tools, [tools["tavolin"]], env, folder, f"second{n}")
            exit_ns = wait_exit(second.proc, 20)
            exec_ns = second.exec_ns()
            map_ns, mapped = second.map(timeout=20)
            if second.proc.returncode != 0:
                raise RuntimeError(f"the second copy ended with {second.proc.returncode}")
            if mapped != wid:
                raise RuntimeError(f"another window ({mapped}) was mapped, not the app's ({wid})")
            handover.append((map_ns - exec_ns) / 1e6)
            ended.append((exit_ns - exec_ns) / 1e6)
        out["second_start_ms"] = handover
        out["second_copy_exit_ms"] = ended
        return out
    finally:
        pids = program_pids(desktop)
        stop(pids, first.proc)
        shutil.rmtree(folder, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser()
    for name in ("tavolin", "minimal", "launch", "xclose", "cert", "key", "spki", "shots"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0)
    # Samples of page → native: notifications, and command round trips.
    parser.add_argument("--notes", type=int, default=60)
    parser.add_argument("--only", default="tavolin,minimal,chromium,session")
    parser.add_argument("--before", help="another build of the app, measured beside this one")
    args = parser.parse_args()
    tools = vars(args)
    wanted = args.only.split(",")

    # Orphans of the programs (a browser's helpers) come back to this process.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

    shutil.rmtree(args.shots, ignore_errors=True)
    load_before = os.getloadavg()
    stand_in = StandIn(args.cert, args.key)
    desktop = Desktop()
    kinds = [k for k in ("tavolin", "minimal", "chromium") if k in wanted]
    if args.before and "tavolin" in wanted:
        kinds.insert(1, "before")
    samples = {k: [] for k in kinds}
    try:
        # One warm-up round (file cache, fonts), then the programs take turns,
        # so that a busy moment of the machine spreads over all three.
        for n in range(args.runs + 1):
            for kind in kinds:
                try:
                    sample = cold_start(kind, tools, desktop, stand_in, args.settle, args.shots, n)
                except (Failure, RuntimeError) as e:
                    log(f"  {kind}: this run is left out: {e}")
                    continue
                log(f"  {'warm-up' if n == 0 else f'run {n}'} {kind}: window {sample['window_ms']:.0f} ms, "
                    f"painted {sample['paint_ms']:.0f} ms, loaded {sample['loaded_ms']:.0f} ms, "
                    f"on screen {sample['screen_ms']:.0f} ms, PSS {sample['pss_total_mib']:.0f} MiB "
                    f"USS {sample['uss_total_mib']:.0f} MiB ({len(sample['processes'])} processes; "
                    f"{sample['other_engine_processes']} other engine processes; load {sample['load'][0]:.2f})")
                if n > 0:
                    samples[kind].append(sample)
        session = {}
        if "session" in wanted:
            try:
                session = app_session(tools, desktop, stand_in, args.runs * 2, args.notes)
            except (Failure, RuntimeError, subprocess.TimeoutExpired) as e:
                log(f"  the app's session is left out: {e}")
    finally:
        desktop.close()
        stand_in.https.shutdown()

    result = {"runs": args.runs, "load_before": load_before, "load_after": os.getloadavg(), "programs": {},
              "session": session, "medians": {}}
    for kind, runs in samples.items():
        result["programs"][kind] = runs
        result["medians"][kind] = {key: median([r[key] for r in runs])
                                   for key in ("window_ms", "paint_ms", "loaded_ms", "screen_ms", "cpu_ms",
                                               "pss_total_mib", "rss_total_mib", "uss_total_mib", "rss_main_mib")}
        result["medians"][kind]["processes"] = runs[-1]["processes"] if runs else []
        result["medians"][kind]["renderer"] = runs[-1]["renderer"] if runs else ""
        result["medians"][kind]["shared_memory_samples"] = sum(1 for r in runs if r["other_engine_processes"])
    for key in ("notification_ms", "invoke_batch_ms", "second_start_ms", "second_copy_exit_ms"):
        if key in session:
            result["medians"][key] = median(session[key])
            result["medians"][key + "_samples"] = len(session[key])
    if session.get("invoke_single_ms"):
        # Whole milliseconds each: their median says nothing, their mean does.
        result["medians"]["invoke_single_mean_ms"] = statistics.mean(session["invoke_single_ms"])
        result["medians"]["invoke_single_mean_ms_samples"] = len(session["invoke_single_ms"])
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
