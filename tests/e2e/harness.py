# The end-to-end harness: a local stand-in of the web app (HTTPS and HTTP on
# the loopback of the tier's own network namespace), and per scenario a
# session: throw-away HOME and XDG folders, a virtual display, a private
# session bus, a tray host, a recording notification server and a recording
# default handler for web and mail addresses. Every process the harness
# starts is stopped again by its id.
import http.server
import json
import os
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")


class Failure(AssertionError):
    pass


# Saves a rectangle of the display as PNG once it shows more than one colour
# (a window paints a moment after its page loaded), or, given a colour, once
# its corner has that colour; at the latest after 10 s. Prints whether it
# did: path x y width height [r g b].
SHOOT = """
import sys, time, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
path, x, y, w, h, *colour = sys.argv[1], *map(int, sys.argv[2:])
deadline = time.monotonic() + 10
while True:
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
    pixels, size = shot.get_pixels(), shot.get_n_channels()
    if colour:
        at = 8 * shot.get_rowstride() + 8 * size
        done = list(pixels[at:at + 3]) == colour
    else:
        done = len({pixels[i:i + size] for i in range(0, len(pixels) - size, size * 97)}) > 1
    if done or time.monotonic() > deadline:
        break
    time.sleep(0.2)
shot.savev(path, "png", [], [])
print("seen" if done else "not seen")
"""


def wait_for(predicate, timeout, what):
    """Polls predicate until it gives something truthy; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout}s waiting for {what}")
        time.sleep(0.1)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def start_display_and_bus(spawn, folder, env):
    """A virtual display and a private session bus, their addresses put in env.
    spawn(argv, log, **popen_args) starts and keeps a process."""
    # Xvfb picks a free display and writes its number to the pipe.
    read_end, write_end = os.pipe()
    spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
          "xvfb.log", pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    expect(number.strip(), "Xvfb did not start")
    env["DISPLAY"] = ":" + number.decode().strip()

    bus = f"unix:path={folder}/bus"
    spawn(["dbus-daemon", "--session", f"--address={bus}", "--nofork", "--nopidfile"], "dbus.log")
    env["DBUS_SESSION_BUS_ADDRESS"] = bus
    wait_for(lambda: os.path.exists(f"{folder}/bus"), 10, "the session bus")


# ---- The stand-in of the web app -------------------------------------------


class PageError(Exception):
    """What a page script threw, as text."""


class StandIn:
    """Serves the stand-in page for every path of every host, takes the pages'
    reports, and hands the harness's scripts to the page that asks for them.
    Every document that runs any script says so first (ran), so a page that
    must never have run shows up even if it was torn down at once. Besides:
    /redirect?code=N&to=URL answers a redirect, /slow?ms=N answers late,
    /files/NAME answers a file to download (see file), /status?code=N answers
    that status with a body of its own, and root_redirect, when set, is where
    the web-app address redirects to. down() and up() take the service off the
    network and bring it back."""

    def __init__(self, cert, key):
        self.lock = threading.Condition()
        self.reports = []
        self.ran = []
        self.jobs = []
        self.results = {}
        self.requests = []
        self.redirects = {}  # (host, path) -> where it redirects to
        self.next_job = 1
        self.cert, self.key = cert, key
        self.servers = []
        self.up()

    def up(self, untrusted=False):
        """Listens again; untrusted: with a certificate the app does not trust."""
        if self.servers:
            return
        self.untrusted = untrusted
        handler = self._handler()
        https = _Server(("127.0.0.1", 443), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*(self._untrusted() if untrusted else (self.cert, self.key)))
        https.socket = context.wrap_socket(https.socket, server_side=True)
        self.servers = [https, _Server(("127.0.0.1", 80), handler)]
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def down(self):
        """Stops listening: connections to the service are refused."""
        for server in self.servers:
            server.shutdown()
            server.server_close()
        self.servers = []

    def _untrusted(self):
        folder = os.path.join(os.path.dirname(self.cert), "untrusted")
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        if not os.path.exists(cert):
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "36500",
                            "-subj", "/CN=tavolin-e2e-untrusted", "-addext", "subjectAltName=DNS:app.tavolin.com",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
        return cert, key

    def stop(self):
        self.down()

    def reset(self):
        if not self.servers or self.untrusted:
            self.down()
            self.up()
        with self.lock:
            self.reports.clear()
            self.ran.clear()
            self.results.clear()
            self.requests.clear()
            self.jobs.clear()
            self.redirects.clear()

    def redirect(self, host, path, to):
        """From now on, host's path answers a 302 to to (None: the page again)."""
        with self.lock:
            if to is None:
                self.redirects.pop((host, path), None)
            else:
                self.redirects[(host, path)] = to

    # What pages said.
    def report(self, predicate=lambda r: True):
        with self.lock:
            return [r for r in self.reports if predicate(r)]

    def wait_report(self, predicate, timeout, what):
        found = wait_for(lambda: self.report(predicate), timeout, what)
        return found[-1]

    def run(self, js, timeout=10, doc=None):
        """Runs a script body in the document doc, by default the page that
        loaded last (it may await; its return value comes back)."""
        with self.lock:
            job = self.next_job
            self.next_job += 1
            if doc is None:
                loads = [r["doc"] for r in self.reports if r["kind"] == "loaded"]
                doc = loads[-1] if loads else None
            # A poll left over from an earlier document must not take the job.
            entry = {"id": job, "js": js, "doc": doc}
            # A poll can die with the job in it (a load the engine stopped
            # takes the page's requests with it): the job is offered again
            # until it ran, and the page runs each job once.
            deadline = time.monotonic() + timeout
            while job not in self.results:
                if entry not in self.jobs:
                    self.jobs.append(entry)
                    self.lock.notify_all()
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"the page did not run: {js.strip()[:80]}")
                self.lock.wait_for(lambda: job in self.results, min(left, 2))
            if entry in self.jobs:
                self.jobs.remove(entry)
            result = self.results.pop(job)
        if not result.get("ok"):
            raise PageError(result.get("error"))
        return result.get("value")

    def navigate(self, href):
        """Sends the page that loaded last to href by script, once its answer is in."""
        self.after_reply(f"location.href = {json.dumps(href)};")

    def after_reply(self, js, doc=None):
        """Runs js in the page once the page has answered (a navigation would
        abort the answer on its way)."""
        self.run(f"window.afterReply = function () {{ {js} }};", doc=doc)

    def _handler(self):
        stand_in = self

        class Handler(ReplyHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query)
                host = self.headers.get("Host")
                with stand_in.lock:
                    stand_in.requests.append({"host": host, "path": self.path, "method": "GET"})
                    redirect = stand_in.redirects.get((host, url.path))
                if redirect:
                    return self.reply(302, headers={"Location": redirect})
                if url.path == "/cmd":
                    doc = query.get("doc", [None])[0]

                    def mine():
                        return next((j for j in stand_in.jobs if j["doc"] in (None, doc)), None)

                    # A poll the page gave up (its document stopped loading
                    # it) must not take a job away.
                    job = None
                    deadline = time.monotonic() + 5
                    with stand_in.lock:
                        while time.monotonic() < deadline and not self.client_gone():
                            job = stand_in.lock.wait_for(mine, 0.2)
                            if job:
                                stand_in.jobs.remove(job)
                                break
                    if job and self.client_gone():
                        with stand_in.lock:
                            stand_in.jobs.insert(0, job)
                            stand_in.lock.notify_all()
                        return
                    if not job:
                        return self.reply(204)
                    return self.reply(200, json.dumps(job).encode(), "application/json")
                if url.path == "/redirect":
                    return self.reply(int(query["code"][0]), headers={"Location": query["to"][0]})
                if url.path.startswith("/files/"):
                    return self.file(url, query)
                if url.path == "/slow":
                    time.sleep(int(query.get("ms", ["1000"])[0]) / 1000)
                    return self.reply(200, b"slow")
                if url.path == "/status":
                    code = int(query["code"][0])
                    return self.reply(code, f"The stand-in answers {code}.".encode())
                if url.path == "/favicon.ico":
                    return self.reply(404)
                self.page()

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                data = self.rfile.read(length)
                path = urllib.parse.urlsplit(self.path).path
                host = self.headers.get("Host")
                with stand_in.lock:
                    stand_in.requests.append({"host": host, "path": self.path, "method": "POST"})
                if path not in ("/report", "/result", "/ran"):
                    return self.page()  # a form posted to the page
                body = json.loads(data or b"null")
                with stand_in.lock:
                    body["at"] = time.monotonic()
                    if path == "/report":
                        stand_in.reports.append(body)
                    elif path == "/result":
                        stand_in.results[body["id"]] = body
                    else:
                        body["host"] = host
                        stand_in.ran.append(body)
                    stand_in.lock.notify_all()
                self.reply(204)

            def file(self, url, query):
                """/files/NAME, a file to download: type (default
                application/octet-stream), attach=1 for a Content-Disposition
                attachment naming NAME (or name, when given), body (text) or
                size (bytes), status, ms to wait after its first KiB, and cut=1 to
                end the connection a tenth of the way through the length it
                announced."""
                name = query.get("name", [urllib.parse.unquote(url.path.rsplit("/", 1)[-1])])[0]
                body = query["body"][0].encode() if "body" in query else b"x" * int(query.get("size", ["1000"])[0])
                self.send_response(int(query.get("status", ["200"])[0]))
                self.send_header("Content-Type", query.get("type", ["application/octet-stream"])[0])
                if query.get("attach") == ["1"]:
                    self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
                cut = query.get("cut") == ["1"]
                self.send_header("Content-Length", str(len(body) * 10 if cut else len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                # The engine decides on a download once it has the first bytes.
                self.wfile.write(body[:1024])
                self.wfile.flush()
                time.sleep(int(query.get("ms", ["0"])[0]) / 1000)
                self.wfile.write(body[1024:])
                self.wfile.flush()
                if cut:
                    self.connection.shutdown(socket.SHUT_RDWR)

            def page(self):
                with open(os.path.join(PAGES, "app.html"), "rb") as f:
                    self.reply(200, f.read(), "text/html; charset=utf-8")

            def client_gone(self):
                """Whether the page closed its end of this request: once its
                request is in, a waiting client sends nothing more, so
                anything to read (the end, a TLS alert) means it left."""
                try:
                    return bool(select.select([self.connection], [], [], 0)[0])
                except (OSError, ValueError):
                    return True

        return Handler


class ReplyHandler(http.server.BaseHTTPRequestHandler):
    """A quiet request handler whose answers are never cached."""

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # aborted page requests are normal when a document goes away


# ---- One scenario's desktop --------------------------------------------------


class Session:
    def __init__(self, name, app, stand_in, tools):
        self.name = name
        self.app = app
        self.stand_in = stand_in
        self.tools = tools
        self.dir = tempfile.mkdtemp(prefix=f"tavolin-e2e-{name}.")
        self.procs = []
        self.app_proc = None
        d = self.dir
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": f"{d}/home",
            "XDG_CONFIG_HOME": f"{d}/config",
            "XDG_DATA_HOME": f"{d}/data",
            "XDG_CACHE_HOME": f"{d}/cache",
            # Made by the app itself (its log).
            "XDG_STATE_HOME": f"{d}/state",
            "XDG_RUNTIME_DIR": f"{d}/run",
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "GIO_USE_VFS": "local",
        }
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.notify_log = f"{d}/notifications.jsonl"
        self.opened_log = f"{d}/opened.log"
        open(self.opened_log, "w").close()
        stand_in.reset()
        try:
            self._start_desktop()
        except BaseException:
            self.close()
            raise

    # Paths the app writes.
    @property
    def config_folder(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "com.tavolin.desktop")

    def _spawn(self, argv, log, **kw):
        out = open(os.path.join(self.dir, log), "ab")
        proc = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, **kw)
        out.close()
        self.procs.append(proc)
        return proc

    def _start_desktop(self):
        start_display_and_bus(self._spawn, self.dir, self.env)

        self._spawn(["/usr/bin/python3", os.path.join(HERE, "notifyd.py"), self.notify_log], "notifyd.log")
        wait_for(lambda: os.path.exists(self.notify_log), 10, "the notification server")

        self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                     "--SetDockType", "false"], "trayer.log")

        # The default browser and mail program: a script that writes down
        # every address it is given.
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        recorder = os.path.join(self.dir, "record-url")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nfor a in "$@"; do printf \'%s\\n\' "$a" >> "{self.opened_log}"; done\n')
        os.chmod(recorder, 0o755)
        # It stands in for the file manager too, for folders.
        types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "inode/directory"]
        with open(os.path.join(apps, "e2e-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={recorder} %u\n"
                    "MimeType=" + "".join(f"{t};" for t in types) + "\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=e2e-recorder.desktop\n" for t in types))

    def start_file_manager(self):
        """A recording org.freedesktop.FileManager1 on the session bus."""
        self.file_manager_log = os.path.join(self.dir, "file-manager.jsonl")
        proc = self._spawn(["/usr/bin/python3", os.path.join(HERE, "filemanager.py"), self.file_manager_log],
                           "filemanager.log")
        wait_for(lambda: os.path.exists(self.file_manager_log), 10, "the file manager")
        return proc

    def shown_items(self):
        """What the file manager was asked to show, call by call."""
        with open(self.file_manager_log) as f:
            return [entry for entry in map(json.loads, f) if entry["method"] != "ready"]

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL if proc is self.app_proc else signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if os.environ.get("TAVOLIN_E2E_KEEP"):
            print(f"  (kept {self.dir})")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # ---- The app ----------------------------------------------------------

    def start(self, *args, log="app.log"):
        proc = self._spawn([self.app, *args], log)
        return proc

    def start_main(self, *args):
        """Starts the app as the running copy and waits until its page is up."""
        self.app_proc = self.start(*args)
        return self.app_proc

    def wait_page(self, timeout=40, after=0.0):
        return self.stand_in.wait_report(lambda r: r["kind"] == "loaded" and r["at"] > after, timeout,
                                         "the stand-in page to load in the app")

    def wait_exit(self, proc, timeout):
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the process did not end within {timeout}s")

    def quit_app(self, timeout=20):
        """Quits through the tray menu's Quit and returns the exit status."""
        self.tray_menu("quit")
        return self.wait_exit(self.app_proc, timeout)

    # ---- The display ------------------------------------------------------

    def x(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return r.stdout if r.returncode == 0 else ""

    def geometry(self, wid):
        values = {}
        for line in self.x("getwindowgeometry", "--shell", wid).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        if not values:
            return None
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def main_window(self):
        """The visible "Tavolin" top-level window (not the tray icon), or None."""
        for wid in self.x("search", "--onlyvisible", "--class", "tavolin").split():
            if self.x("getwindowname", wid).rstrip("\n") != "Tavolin":
                continue
            g = self.geometry(wid)
            if g and g[2] >= 200:
                return wid
        return None

    def tray_icon(self):
        """The status icon embedded in the tray host along the top edge (its
        tooltip, also a small window named "Tavolin", shows up below it)."""
        for wid in self.x("search", "--onlyvisible", "--name", "^Tavolin$").split():
            g = self.geometry(wid)
            if g and g[2] <= 64 and g[1] + g[3] <= 32:
                return wid
        return None

    def wait_shown(self, timeout=30):
        return wait_for(self.main_window, timeout, "the window to be shown")

    def wait_hidden(self, timeout=10):
        wait_for(lambda: self.main_window() is None, timeout, "the window to be hidden")

    def focus_window(self):
        """Gives the main window the keyboard, as a click on its title would."""
        wid = self.main_window()
        expect(wid, "no window to focus")
        self.x("windowfocus", "--sync", wid)
        return wid

    def screenshot(self, name, colour=()):
        """Saves the main window as build/e2e/shots/NAME.png (kept after the
        run), once it shows the (r, g, b) colour in its top left corner, if
        one is given; says whether it did."""
        wid = self.main_window()
        expect(wid, "no window to take a picture of")
        folder = os.path.join(os.path.dirname(self.app), "shots")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        done = subprocess.run(["/usr/bin/python3", "-c", SHOOT, path, *map(str, self.geometry(wid)), *map(str, colour)],
                              env=self.env, check=True, capture_output=True, text=True, timeout=30)
        return done.stdout.strip() == "seen"

    def close_window(self):
        """A close request as a window manager sends it (WM_DELETE_WINDOW)."""
        wid = self.main_window()
        expect(wid, "no window to close")
        subprocess.run([self.tools["xclose"], wid], env=self.env, check=True)

    def click_window(self, x=None, y=None, button=1):
        wid = self.main_window()
        expect(wid, "no window to click")
        g = self.geometry(wid)
        x = g[2] // 2 if x is None else x
        y = g[3] // 2 if y is None else y
        self.x("mousemove", "--window", wid, str(x), str(y))
        self.x("click", str(button))

    def tray_click(self, button):
        icon = wait_for(self.tray_icon, 15, "the tray icon")
        self.x("mousemove", "--window", icon, "8", "8")
        self.x("click", str(button))

    def tray_pixels(self):
        """A digest of what the XEmbed tray icon's window shows, or None."""
        icon = self.tray_icon()
        if not icon:
            return None
        grab = ("import gi, hashlib, sys\n"
                "gi.require_version('Gdk', '3.0'); gi.require_version('GdkX11', '3.0')\n"
                "from gi.repository import Gdk, GdkX11\n"
                "w = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))\n"
                "p = Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height())\n"
                "print(hashlib.sha256(p.get_pixels()).hexdigest())\n")
        r = subprocess.run(["/usr/bin/python3", "-c", grab, icon], env=self.env, capture_output=True, text=True,
                           timeout=20)
        return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else None

    def tray_menu(self, item):
        """Picks a tray menu item with the keyboard, as a user would after a right click."""
        keys = {"open": ["Down"], "login": ["Down", "Down"], "quit": ["Up"]}[item]
        before = set(self.x("search", "--onlyvisible", "--class", "tavolin").split())
        self.tray_click(3)
        wait_for(lambda: set(self.x("search", "--onlyvisible", "--class", "tavolin").split()) - before, 10,
                 "the tray menu to open")
        self.x("key", *keys, "Return")
        # Away from the icon, so that no tooltip lingers.
        self.x("mousemove", "960", "1000")

    # ---- What left the app ------------------------------------------------

    def opened(self):
        with open(self.opened_log) as f:
            return f.read().splitlines()

    def notifications(self):
        out = []
        try:
            with open(self.notify_log) as f:
                for line in f:
                    entry = json.loads(line)
                    if entry["event"] == "notify":
                        out.append(entry)
        except FileNotFoundError:
            pass
        return out

    def _as_user(self, method, *args):
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        f"com.tavolin.E2E.{method}", *args], env=self.env, check=True, capture_output=True)

    def launcher_updates(self):
        """The launcher-entry Update signals seen on the bus, in order."""
        out = []
        try:
            with open(self.notify_log) as f:
                out = [e for e in map(json.loads, f) if e["event"] == "launcher"]
        except FileNotFoundError:
            pass
        return out

    # ---- A StatusNotifierItem host (tests/gtk/sni.py) ------------------------

    SNI = os.path.join(HERE, "..", "gtk", "sni.py")

    def start_sni(self):
        """A watcher with a host: the app's tray becomes a StatusNotifierItem."""
        self._spawn(["/usr/bin/python3", self.SNI, "serve"], "sni.log")
        wait_for(lambda: "serving" in self.log("sni.log"), 10, "the StatusNotifierItem watcher")

    def sni(self, *args):
        r = subprocess.run(["/usr/bin/python3", self.SNI, *args], env=self.env, capture_output=True, text=True,
                           timeout=20)
        return r.stdout if r.returncode == 0 else None

    def sni_icon(self):
        """The registered item's tooltip and pixmap digests, or None."""
        out = self.sni("icon")
        return json.loads(out) if out else None

    def notification_action(self, nid, key):
        """The user clicks the notification (key "default") or one of its buttons."""
        self._as_user("Invoke", f"uint32:{nid}", f"string:{key}")

    def notification_close(self, nid):
        """The user dismisses the notification."""
        self._as_user("Close", f"uint32:{nid}", "uint32:2")
