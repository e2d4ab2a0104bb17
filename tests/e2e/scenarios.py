#!/usr/bin/python3
# End-to-end scenarios of the real Linux app. Each scenario gets a fresh
# desktop (see harness.Session) and the one stand-in of the web app; it ends
# with a line "ok: ..." or "FAILED: ...". Usage: scenarios.py APP CERT KEY
# XCLOSE [NAME...]
import json
import os
import re
import signal
import subprocess
import sys
import time
import traceback
import urllib.parse

from harness import Failure, PageError, Session, StandIn, expect, wait_for

APP = "https://app.tavolin.com/"
OTHER = "https://elsewhere.example/some/page?q=1#top"

SCENARIOS = []


def scenario(fn):
    SCENARIOS.append(fn)
    return fn


def started(s, *args):
    """Starts the running copy and waits for its window and its page."""
    before = time.monotonic()
    s.start_main(*args)
    return s.wait_page(after=before)


def window_state(s):
    with open(os.path.join(s.config_folder, ".window-state.json"), "rb") as f:
        return f.read()


def state_text(record):
    """The window-state file as the app must write it for one window."""
    members = ",\n".join(f'    "{k}": {json.dumps(v)}' for k, v in record.items())
    return ('{\n  "main": {\n' + members + "\n  }\n}").encode()


def stays(condition, seconds, what):
    """A bounded check that something does not happen while the app settles
    (what may be a function, for a message made when it happens)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            raise Failure(what() if callable(what) else what)
        time.sleep(0.1)


# A page command sent as the page's own scripts would, and how it was answered.
INVOKE = """
    try { return {ok: await window.__TAVOLIN_INTERNALS__.invoke(%s, %s)}; }
    catch (e) { return {refused: text(e)}; }"""


def invoke(s, command, args=None, doc=None):
    return s.stand_in.run(INVOKE % (json.dumps(command), json.dumps(args or {})), doc=doc)


def refusal(command):
    return {"refused": f"Command {command} not allowed by ACL"}


# ---- Start-up ---------------------------------------------------------------


@scenario
def startup(s):
    """First start: window "Tavolin" at 1280x820 showing the web app, tray icon "Tavolin", launch marker."""
    page = started(s)
    expect(page["href"] == APP, f"the window opened {page['href']!r}, not the web-app address")
    expect(page["scheme"] == "https:", "the web app was not reached over https")
    wid = s.wait_shown()
    g = s.geometry(wid)
    expect((g[2], g[3]) == (1280, 820), f"the window opened at {g[2]}x{g[3]}, not 1280x820")
    wait_for(s.tray_icon, 15, 'the tray icon "Tavolin"')
    with open(os.path.join(s.config_folder, ".launched"), "rb") as f:
        expect(f.read() == b"1", '".launched" does not hold exactly "1"')
    expect(os.path.isdir(os.path.join(s.env["XDG_DATA_HOME"], "com.tavolin.desktop")),
           "no browsing-data folder in $XDG_DATA_HOME/com.tavolin.desktop")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def hidden_start(s):
    """--hidden: shown on a first start; after a quit with the window hidden the next one stays hidden."""
    started(s, "--hidden")
    s.wait_shown(15)
    s.close_window()
    s.wait_hidden()
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    expect(b'"visible": false' in window_state(s), "the state file does not record the hidden window")

    started(s, "--hidden")
    wait_for(s.tray_icon, 15, "the tray icon")
    stays(lambda: s.main_window() is None, 2, "the window showed up on a hidden start after a hidden quit")
    # Still reachable from the tray.
    s.tray_click(1)
    s.wait_shown(10)
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Window lifecycle -------------------------------------------------------


@scenario
def close_hides(s):
    """Closing hides the window, the app and the page live on; the tray brings back the same page."""
    started(s)
    s.wait_shown()
    doc = s.stand_in.run("window.counter += 3; return window.doc;")
    s.close_window()
    s.wait_hidden()
    expect(s.app_proc.poll() is None, "the app ended when its window was closed")
    expect(s.stand_in.run("window.counter += 1; return window.counter;") == 4, "the page lost its state while hidden")
    s.tray_click(1)
    s.wait_shown(10)
    state = s.stand_in.run("return {doc: window.doc, counter: window.counter};")
    expect(state == {"doc": doc, "counter": 4}, f"the page was reloaded or lost its counter: {state}")
    s.tray_menu("open")  # shows an already shown window: nothing changes
    s.wait_shown(10)
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def window_state_roundtrip(s):
    """Quit writes the state file in its exact layout; the next start restores size and position."""
    started(s)
    wid = s.wait_shown()
    s.x("windowsize", wid, "1000", "700")
    s.x("windowmove", wid, "130", "90")
    wait_for(lambda: s.geometry(wid) == (130, 90, 1000, 700), 10, "the window to move and resize")
    # (X delivers the configure events before the tray click that quits.)
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    text = window_state(s)
    record = json.loads(text)["main"]
    expect(record["width"] == 1000 and record["height"] == 700, f"saved size is wrong: {record}")
    expect(record["x"] == 130 and record["y"] == 90, f"saved position is wrong: {record}")
    expect(text == state_text(record), f"the state file is not in the exact layout:\n{text.decode()}")
    expect(list(record) == ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
                            "fullscreen"], f"members out of order: {list(record)}")
    expect(record["maximized"] is False and record["visible"] is True and record["decorated"] is True
           and record["fullscreen"] is False, f"saved flags are wrong: {record}")

    started(s)
    wid = s.wait_shown()
    wait_for(lambda: s.geometry(wid) == (130, 90, 1000, 700), 10,
             f"the window to come back at 130,90 1000x700 (it is at {s.geometry(wid)})")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def browsing_data_persists(s):
    """A value in local storage survives a quit and a new start."""
    started(s)
    s.stand_in.run("localStorage.setItem('tavolin-e2e', 'kept ' + 42);")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    started(s)
    value = s.stand_in.run("return localStorage.getItem('tavolin-e2e');")
    expect(value == "kept 42", f"local storage after a restart: {value!r}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Navigation and links ---------------------------------------------------


def click_link(s, href, target=None):
    s.stand_in.run(f"return window.showLink({json.dumps(href)}, {json.dumps(target)});")
    s.click_window()


@scenario
def links_leave_the_window(s):
    """Links to other hosts and mailto go to the default handler; the window keeps its page."""
    started(s)
    s.wait_shown()
    doc = s.stand_in.run("return window.doc;")
    click_link(s, OTHER)
    wait_for(lambda: OTHER in s.opened(), 15, f"{OTHER} in the default browser")
    mail = "mailto:someone@example.org?subject=Hi%20there"
    click_link(s, mail)
    wait_for(lambda: mail in s.opened(), 15, f"{mail} in the default mail program")
    sub = "https://docs.tavolin.com/x"  # another subdomain is another site
    click_link(s, sub)
    wait_for(lambda: sub in s.opened(), 15, f"{sub} in the default browser")
    expect(s.opened() == [OTHER, mail, sub], f"the default handler got more than asked: {s.opened()}")
    now = s.stand_in.run("return {doc: window.doc, href: location.href};")
    expect(now == {"doc": doc, "href": APP}, f"the window navigated: {now}")
    expect(s.main_window(), "the window went away")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def service_hosts_stay(s):
    """The apex and www hosts, and http on the app host, open inside the window."""
    started(s)
    s.wait_shown()
    for href in ("https://tavolin.com/welcome", "https://www.tavolin.com/pricing?x=1", "http://app.tavolin.com/plain"):
        before = time.monotonic()
        click_link(s, href)
        page = s.wait_page(15, after=before)
        expect(page["href"] == href, f"clicked {href}, the window shows {page['href']}")
    expect(s.opened() == [], f"the default handler was called: {s.opened()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def window_open_opens_nothing(s):
    """window.open opens no window, no browser and does not move the page."""
    started(s)
    wid = s.wait_shown()
    doc = s.stand_in.run("return window.doc;")
    result = s.stand_in.run(f"var w = window.open({json.dumps(OTHER)}); return w === null;")
    expect(result is True, "window.open returned a window")
    s.stand_in.run(f"window.open({json.dumps(APP + 'inside')}, '_blank');")
    # A link afterwards shows the handler works, so nothing before it was lost.
    mail = "mailto:after@example.org"
    click_link(s, mail)
    wait_for(lambda: mail in s.opened(), 15, "the mailto link after window.open")
    expect(s.opened() == [mail], f"window.open reached the default handler: {s.opened()}")
    windows = [w for w in s.x("search", "--onlyvisible", "--class", "tavolin").split()
               if s.geometry(w) and s.geometry(w)[2] >= 200]
    expect(windows == [wid], f"more windows than the main one: {windows}")
    expect(s.stand_in.run("return window.doc;") == doc, "the page navigated")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- The page boundary --------------------------------------------------------

# A top-level navigation of each kind, to T, run in the page once it has answered.
NAVIGATIONS = [
    ("script", "location.href = T;", ""),
    ("302", "location.href = '/redirect?code=302&to=' + encodeURIComponent(T);", ""),
    ("307", "location.href = '/redirect?code=307&to=' + encodeURIComponent(T);", ""),
    ("meta refresh", "var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                     " m.content = '0;url=' + T; document.head.appendChild(m);", ""),
    ("GET form", "var f = document.createElement('form'); f.method = 'get'; f.action = T;"
                 " var i = document.createElement('input'); i.name = 'q'; i.value = '1'; f.appendChild(i);"
                 " document.body.appendChild(f); f.submit();", "?q=1"),
    ("POST form", "var f = document.createElement('form'); f.method = 'post'; f.action = T;"
                  " var i = document.createElement('input'); i.name = 'q'; i.value = '1'; f.appendChild(i);"
                  " document.body.appendChild(f); f.submit();", ""),
]


def foreign_runs(s):
    """Documents that ran anywhere but on the web-app host."""
    return [r for r in s.stand_in.ran if r["host"] != "app.tavolin.com"]


def refused_navigation(s, doc, js, target, expected):
    """Runs js (a navigation to target) in the page doc and awaits the one hand-over; the page stays."""
    s.stand_in.after_reply(f"var T = {json.dumps(target)}; {js}", doc=doc)
    wait_for(lambda: expected in s.opened(), 15, f"{expected} handed to the default handler")
    now = s.stand_in.run("return {doc: window.doc, href: location.href};", doc=doc)
    expect(now == {"doc": doc, "href": APP}, f"the window left its page for {target}: {now}")


@scenario
def navigations_are_judged_before_they_commit(s):
    """Script, 302, 307, meta refresh, GET and POST form to other hosts and IP forms: handed out once, nothing foreign runs."""
    page = started(s)
    doc = page["doc"]
    expected = []

    # A link the top document follows is refused before anything starts: the
    # page's own requests in flight are not disturbed.
    s.stand_in.run("window.slow = fetch('/slow?ms=1500').then(function (r) { return r.text(); }); return true;")
    link = "https://elsewhere.example/clicked"
    click_link(s, link)
    wait_for(lambda: link in s.opened(), 15, f"{link} in the default browser")
    expected.append(link)
    expect(s.stand_in.run("return await window.slow;") == "slow", "a request in flight failed when a link went out")

    for target, handed in [("https://elsewhere.example/{}", "https://elsewhere.example/{}"),
                           ("http://2130706433/{}", "http://127.0.0.1/{}")]:
        for name, js, suffix in NAVIGATIONS:
            slug = name.replace(" ", "-")
            refused_navigation(s, doc, js, target.format(slug), handed.format(slug) + suffix)
            expected.append(handed.format(slug) + suffix)
    # Hosts that only look like the service's, and other spellings of an address.
    for target, handed in [("https://app.tavolin.com.evil.org/x", "https://app.tavolin.com.evil.org/x"),
                           ("https://app.tavolin.com./dot", "https://app.tavolin.com./dot"),
                           ("https://docs.tavolin.com/sub", "https://docs.tavolin.com/sub"),
                           ("http://0x7f000001/hex", "http://127.0.0.1/hex"),
                           ("http://127.1/short", "http://127.0.0.1/short")]:
        refused_navigation(s, doc, NAVIGATIONS[0][1], target, handed)
        expected.append(handed)

    stays(lambda: s.opened() == expected, 2, lambda: f"not one hand-over of each: {s.opened()}")
    expect(foreign_runs(s) == [], f"documents ran off the web-app host: {foreign_runs(s)}")
    expect(len(s.stand_in.ran) == 1, f"more than the one document ran: {s.stand_in.ran}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def app_address_redirecting_elsewhere(s):
    """The web-app address answering a redirect to another host: one hand-over, no loop, the window stays."""
    landing = "https://elsewhere.example/landing"
    s.stand_in.redirect("app.tavolin.com", "/", landing)
    s.start_main()
    wait_for(lambda: landing in s.opened(), 40, f"{landing} in the default browser")
    s.wait_shown()
    stays(lambda: s.opened() == [landing], 5, lambda: f"the hand-over repeated: {s.opened()}")
    loads = [r for r in s.stand_in.requests if r["host"] == "app.tavolin.com" and r["path"] == "/"]
    expect(len(loads) == 1, f"the web-app address was loaded {len(loads)} times")
    expect(s.stand_in.ran == [], f"a document ran: {s.stand_in.ran}")
    expect(s.main_window(), "the window went away")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def history_navigations_are_judged(s):
    """Back and forward between the service's pages work; back to an address that now redirects away hands it out once."""
    first = started(s)
    before = time.monotonic()
    s.stand_in.navigate(APP + "second")
    second = s.wait_page(15, after=before)
    for step, href in [("back", APP), ("forward", APP + "second")]:
        before = time.monotonic()
        s.stand_in.after_reply(f"history.{step}();")
        page = s.wait_page(15, after=before)
        expect(page["href"] == href, f"history.{step}() reached {page['href']}")
    expect(s.opened() == [], f"the default handler was called: {s.opened()}")
    away = "https://elsewhere.example/moved"
    s.stand_in.redirect("app.tavolin.com", "/", away)
    doc = s.stand_in.run("return window.doc;")
    s.stand_in.after_reply("history.back();", doc=doc)
    wait_for(lambda: away in s.opened(), 15, f"{away} in the default browser")
    stays(lambda: s.opened() == [away], 2, lambda: f"the hand-over repeated: {s.opened()}")
    now = s.stand_in.run("return {doc: window.doc, href: location.href};", doc=doc)
    expect(now == {"doc": doc, "href": APP + "second"}, f"the window left its page: {now}")
    expect(first["doc"] != second["doc"] and foreign_runs(s) == [], f"foreign documents ran: {foreign_runs(s)}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# A page message asking for a notification, as the page-side invoke writes it.
NOTIFY = """
    function notify(title, id) {
        return JSON.stringify({cmd: 'plugin:notification|notify', callback: id, error: id + 1,
                               payload: {options: {title: title}}});
    }"""


@scenario
def frames_reach_nothing(s):
    """A www.tavolin.com frame gets no command run by any route, and its navigations, mailto: too, open nothing."""
    top = started(s)["doc"]
    # What the web app posts, as any script of the page can see it.
    s.stand_in.run("""
        window.posted = [];
        document.addEventListener('tavolin:ipc', function (e) { window.posted.push(e.detail); });
        new Notification('The web app');
        return true;""", doc=top)
    notified(s, "The web app")
    replay = s.stand_in.run("return window.posted.filter(function (t) { return typeof t === 'string'; }).pop();",
                            doc=top)
    expect('"The web app"' in replay, f"no message of the web app to replay: {replay!r}")

    s.stand_in.run("""
        var f = document.createElement('iframe');
        f.src = 'https://www.tavolin.com/frame';
        document.body.appendChild(f);
        return true;""", doc=top)
    frame = s.stand_in.wait_report(lambda r: r["kind"] == "loaded" and r["host"] == "www.tavolin.com", 15,
                                   "the frame")["doc"]
    seen = s.stand_in.run(NOTIFY + """
        function post(target, text) {
            target.dispatchEvent(new CustomEvent('tavolin:ipc', {detail: text, cancelable: true}));
        }
        var out = {ipc: typeof window.ipc, webkit: typeof window.webkit,
                   internals: typeof window.__TAVOLIN_INTERNALS__};
        post(document, notify('From a frame', 7001));
        post(document, %s);
        try { post(window.top.document, notify('Through the top', 7003)); out.top = 'reached'; }
        catch (e) { out.top = e.name; }
        try { window.top.ipc.postMessage(notify('Through the top ipc', 7005)); out.topIpc = 'reached'; }
        catch (e) { out.topIpc = e.name; }
        return out;""" % json.dumps(replay), doc=frame)
    expect(seen == {"ipc": "undefined", "webkit": "undefined", "internals": "undefined", "top": "SecurityError",
                    "topIpc": "SecurityError"}, f"what the frame reached: {seen}")

    # The same message from another page of the service, shown as the top
    # document: judged as that page, and raced against a navigation back to
    # the web app, still as that page.
    before = time.monotonic()
    s.stand_in.after_reply("location.href = 'https://www.tavolin.com/top';", doc=top)
    www = s.wait_page(15, after=before)["doc"]
    s.stand_in.run("window.ipc.postMessage(%s); return true;" % json.dumps(replay), doc=www)
    before = time.monotonic()
    s.stand_in.after_reply(NOTIFY + """
        window.ipc.postMessage(notify('Raced', 9001));
        location.href = %s;""" % json.dumps(APP), doc=www)
    top = s.wait_page(15, after=before)["doc"]

    # Frames navigating themselves go nowhere outside, mailto: included.
    s.stand_in.run("""
        var f = document.createElement('iframe');
        f.src = 'https://www.tavolin.com/frame2';
        document.body.appendChild(f);
        return true;""", doc=top)
    frame = s.stand_in.wait_report(lambda r: r["kind"] == "loaded" and r["href"].endswith("/frame2"), 15,
                                   "the second frame")["doc"]
    s.stand_in.after_reply("location.href = 'mailto:frame@example.org?attach=/etc/passwd';", doc=frame)
    s.stand_in.run("""
        var f = document.createElement('iframe');
        f.id = 'third';
        f.src = 'https://www.tavolin.com/frame3';
        document.body.appendChild(f);
        return true;""", doc=top)
    frame = s.stand_in.wait_report(lambda r: r["kind"] == "loaded" and r["href"].endswith("/frame3"), 15,
                                   "the third frame")["doc"]
    x, y = s.stand_in.run("""
        var r = document.getElementById('third').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", doc=top)
    # Real clicks on links in the frame; each click is told to the stand-in.
    s.stand_in.run("""
        document.addEventListener('click', function (e) {
            navigator.sendBeacon('/ran', JSON.stringify({href: 'clicked ' + e.target.href}));
        });
        return true;""", doc=frame)
    for href in ("mailto:clicked-in-a-frame@example.org", "https://elsewhere.example/clicked-in-a-frame"):
        s.stand_in.run(f"return window.showLink({json.dumps(href)}, null);", doc=frame)
        s.click_window(x, y)
        wait_for(lambda: [r for r in s.stand_in.ran if r["href"] == "clicked " + href], 15, f"the click on {href}")
    # Sequencing mark: a link of the top document the handler does get.
    mark = "mailto:mark@example.org"
    s.stand_in.run(f"return window.showLink({json.dumps(mark)}, null);", doc=top)
    s.click_window()
    wait_for(lambda: mark in s.opened(), 15, "the mailto mark")
    stays(lambda: s.opened() == [mark], 1, lambda: f"a frame's navigation was handed out: {s.opened()}")
    titles = [n["summary"] for n in s.notifications()]
    expect(titles == ["The web app"], f"notifications shown: {titles}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Camera and microphone --------------------------------------------------


@scenario
def camera_and_microphone(s):
    """getUserMedia for camera and microphone is granted without a prompt."""
    started(s)
    s.wait_shown()
    kinds = s.stand_in.run("""
        var stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
        var kinds = stream.getTracks().map(function (t) { return t.kind + ':' + t.readyState; }).sort();
        stream.getTracks().forEach(function (t) { t.stop(); });
        return kinds;""", timeout=20)
    expect(kinds == ["audio:live", "video:live"], f"tracks: {kinds}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Links the page takes over -----------------------------------------------


@scenario
def new_window_links(s):
    """Links with target _blank or a Ctrl-click open in the default browser; the window stays."""
    started(s)
    s.wait_shown()
    doc = s.stand_in.run("return window.doc;")
    blank = "https://elsewhere.example/blank"
    click_link(s, blank, "_blank")
    wait_for(lambda: blank in s.opened(), 15, f"{blank} in the default browser")
    ctrl = "https://elsewhere.example/ctrl"
    s.stand_in.run(f"return window.showLink({json.dumps(ctrl)}, null);")
    s.x("keydown", "ctrl")
    s.click_window()
    s.x("keyup", "ctrl")
    wait_for(lambda: ctrl in s.opened(), 15, f"{ctrl} in the default browser")
    inside = APP + "blank-inside"
    click_link(s, inside, "_blank")
    wait_for(lambda: inside in s.opened(), 15, f"{inside} in the default browser")
    expect(s.opened() == [blank, ctrl, inside], f"the default handler: {s.opened()}")
    expect(s.stand_in.run("return window.doc;") == doc, "the window navigated")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- The local origin ---------------------------------------------------------


@scenario
def start_page(s):
    """Any path on the local origin answers the start page, which leads on to the web app."""
    started(s)
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "web", "index.html"), "rb") as f:
        expected = f.read().replace(b"https://app.tavolin.com/", APP.encode())
    for path in ("", "/", "/index.html", "/deep/er/path/", "/x?query=1#frag"):
        got = s.stand_in.run(f"""
            var r = await fetch('ossel://localhost{path}');
            return Array.from(new Uint8Array(await r.arrayBuffer()));""")
        expect(bytes(got) == expected, f"ossel://localhost{path} answered {len(got)} bytes, not the start page")
    before = time.monotonic()
    s.stand_in.navigate("ossel://localhost/some/where/else")
    page = s.wait_page(15, after=before)
    expect(page["href"] == APP, f"the start page led to {page['href']}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


def app_log(s):
    """What the app's own log says, without the time stamps."""
    path = os.path.join(s.env["XDG_STATE_HOME"], "com.tavolin.desktop", "tavolin.log")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    return [re.sub(r"^\S+ \+\d+\.\d{3}s ", "", line) for line in text.splitlines()]


def starts_logged(s):
    return [line for line in app_log(s) if re.fullmatch(r"Tavolin \S+ starting: process \d+ on Linux .*", line)]


# ---- Second start and start at login -----------------------------------------


@scenario
def second_start(s):
    """A second start shows the running window and exits 0, also with --hidden."""
    started(s)
    s.wait_shown()
    doc = s.stand_in.run("return window.doc;")
    for args in ([], ["--hidden"]):
        s.close_window()
        s.wait_hidden()
        later = s.start(*args, log="second.log")
        expect(s.wait_exit(later, 20) == 0, f"the second start {args} did not exit with 0")
        s.wait_shown(10)
    expect(s.stand_in.run("return window.doc;") == doc, "the running page was reloaded")
    expect(len(s.stand_in.report(lambda r: r["kind"] == "loaded")) == 1, "a second copy loaded the web app")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    expect(len(starts_logged(s)) == 1, f"a copy that handed over wrote in the log: {app_log(s)}")
    handed = [line for line in app_log(s) if line.startswith("a later copy handed over")]
    expect(len(handed) == 2, f"the running copy logged {len(handed)} hand-overs: {app_log(s)}")


@scenario
def first_starts_at_once(s):
    """Two copies started together with none running: one runs and shows its window, the other hands over and ends with 0."""
    before = time.monotonic()
    copies = [s.start(log="copy-a.log"), s.start(log="copy-b.log")]
    wait_for(lambda: any(p.poll() is not None for p in copies), 30, "one of the two copies to end")
    ended = [p for p in copies if p.poll() is not None]
    expect(len(ended) == 1, "both copies ended")
    expect(ended[0].returncode == 0, f"the copy that handed over ended with {ended[0].returncode}")
    s.app_proc = next(p for p in copies if p.poll() is None)
    s.wait_page(after=before)
    s.wait_shown()
    windows = [w for w in s.x("search", "--onlyvisible", "--class", "tavolin").split()
               if s.x("getwindowname", w).rstrip("\n") == "Tavolin" and (s.geometry(w) or (0, 0, 0))[2] >= 200]
    expect(len(windows) == 1, f"{len(windows)} main windows are shown")
    stays(lambda: len(s.stand_in.report(lambda r: r["kind"] == "loaded")) == 1, 2, "both copies loaded the web app")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    expect(len(starts_logged(s)) == 1, f"the copy that handed over wrote in the log: {app_log(s)}")


@scenario
def start_at_login(s):
    """The first start writes the autostart entry; the tray toggles it and later starts leave the choice alone."""
    started(s)
    entry = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "Tavolin.desktop")
    wait_for(lambda: os.path.exists(entry), 10, "the autostart entry")
    with open(entry) as f:
        text = f.read()
    expect(f'Exec="{s.app}" --hidden' in text or f"Exec={s.app} --hidden" in text, f"autostart entry:\n{text}")
    s.tray_menu("login")
    wait_for(lambda: not enabled(entry), 10, "start at login to be turned off")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    started(s)
    wait_for(s.tray_icon, 15, "the tray icon")
    expect(not enabled(entry), "a later start turned start at login back on")
    s.tray_menu("login")
    wait_for(lambda: enabled(entry), 10, "start at login to be turned on again")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


def enabled(entry):
    try:
        with open(entry) as f:
            text = f.read()
    except FileNotFoundError:
        return False
    return "Hidden=true" not in text and "X-GNOME-Autostart-enabled=false" not in text


# ---- Notifications ----------------------------------------------------------


def notified(s, summary, timeout=15):
    return wait_for(lambda: [n for n in s.notifications() if n["summary"] == summary], timeout,
                    f"a notification {summary!r} at the notification server")[-1]


def action_events(s):
    return [r["event"] for r in s.stand_in.report(lambda r: r["kind"] == "action")]


@scenario
def notifications(s):
    """The Notification shim reaches the notification server with title, body and sound; wrong options get exact rejections."""
    page = started(s)
    expect(page["firstLook"]["permission"] == "granted",
           f"Notification.permission in the first inline script: {page['firstLook']['permission']!r}")

    shown = s.stand_in.run("""
        var options = {body: 'World'};
        var n = new Notification('Hello', options);
        return {title: options.title, frozen: Object.isFrozen(options), own: Object.keys(n)};""")
    expect(shown == {"title": "Hello", "frozen": True, "own": []}, f"the shim's answer: {shown}")
    hello = notified(s, "Hello")
    expect(hello["body"] == "World", f"body: {hello['body']!r}")

    s.stand_in.run("new Notification(undefined, {body: 'untitled'});")
    untitled = wait_for(lambda: [n for n in s.notifications() if n["body"] == "untitled"], 15, "the untitled one")[-1]
    expect(untitled["summary"] == "Tavolin", f"a notification without a title shows {untitled['summary']!r}")

    answers = s.stand_in.run("""
        var granted = await Notification.requestPermission(function () { window.calledBack = true; });
        var thrown = null;
        try { Notification.permission = 'denied'; } catch (e) { thrown = e instanceof Error ? e.message : String(e); }
        return {granted: granted, thrown: thrown, permission: Notification.permission, calledBack: !!window.calledBack};""")
    expect(answers == {"granted": "granted", "thrown": "Readonly property", "permission": "granted",
                       "calledBack": False}, f"permission answers: {answers}")

    # A wrong-typed option: through the shim the page gets the exact text as an
    # unhandled rejection, and nothing is shown.
    s.stand_in.run("new Notification('Wrong', {id: 'seven'});")
    rejected = s.stand_in.wait_report(lambda r: r["kind"] == "unhandled", 15, "the rejection of a wrong-typed id")
    expect(rejected["reason"] == "invalid args `options` for command `notify`: invalid type: string, expected an "
           'integer from -2147483648 to 2147483647 at "id"', f"rejection text: {rejected['reason']!r}")
    for args, text in [({"options": {"title": "Wrong", "silent": None}},
                        'invalid args `options` for command `notify`: invalid type: null, expected a boolean at "silent"'),
                       ({"options": {"title": "Wrong", "inboxLines": ["a", 2]}},
                        "invalid args `options` for command `notify`: invalid type: number, expected a string at "
                        '"inboxLines[1]"'),
                       ({}, "command notify missing required key options")]:
        answer = invoke(s, "plugin:notification|notify", args)
        expect(answer == {"refused": text}, f"notify {args}: {answer}")

    # What reaches the server besides title and body: the program's name, and
    # the sound as the freedesktop hints say it (silent unless a sound is named).
    s.stand_in.run("""
        new Notification('After wrong', {body: 'A & <b>B</b>'});
        new Notification('Mail', {sound: 'Mail'});
        new Notification('Default sound', {sound: 'Default'});""")
    after = notified(s, "After wrong")
    expect(after["body"] == "A & <b>B</b>", f"a server without body markup got the body {after['body']!r}")
    expect(after["app_name"] == os.path.basename(s.app), f"app name: {after['app_name']!r}")
    sounds = {}
    for title in ("After wrong", "Mail", "Default sound"):
        hints = notified(s, title)["hints"]
        sounds[title] = (hints.get("suppress-sound"), hints.get("sound-name"))
    expect(sounds == {"After wrong": (True, None), "Mail": (None, "message-new-email"), "Default sound": (None, None)},
           f"sound hints: {sounds}")
    expect(not [n for n in s.notifications() if n["summary"] == "Wrong"], "a wrong-typed notification was shown")

    missing = s.stand_in.run("""
        try { await window.__TAVOLIN_INTERNALS__.invoke('plugin:notification|get_active'); return 'answered'; }
        catch (e) { return text(e); }""")
    expect(missing == "Command get_active not found", f"get_active: {missing!r}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def notification_actions(s):
    """actionPerformed carries "tap" for the toast itself and the button id of a registered action type."""
    started(s)
    s.stand_in.run("""
        await window.__TAVOLIN__.notification.onAction(function (event) { report('action', {event: event}); });
        await window.__TAVOLIN__.notification.registerActionTypes([
          {id: 'answer', actions: [{id: 'yes', title: 'Yes'}, {id: 'no', title: 'No'}]}]);
        new Notification('Tap me', {body: 'please'});""")
    tap = notified(s, "Tap me")
    expect("default" in tap["actions"][::2], f"no default action offered: {tap['actions']}")
    s.notification_action(tap["id"], "default")
    event = s.stand_in.wait_report(lambda r: r["kind"] == "action", 15, "the tap in the page")["event"]
    expect(event["actionId"] == "tap" and event["inputValue"] is None, f"action event: {event}")
    expect(event["notification"]["title"] == "Tap me" and event["notification"]["body"] == "please",
           f"the event's notification: {event['notification']}")
    expect(len(event["notification"]) == 23, f"the event's notification has {len(event['notification'])} keys")

    # Dismissing one delivers nothing; a button of another delivers its id.
    s.stand_in.run("new Notification('Dismiss me');")
    dismissed = notified(s, "Dismiss me")
    s.notification_close(dismissed["id"])
    s.stand_in.run("new Notification('Question', {actionTypeId: 'answer'});")
    question = notified(s, "Question")
    pairs = list(zip(question["actions"][::2], question["actions"][1::2]))
    # The keys on the bus are the presenter's own; the labels and their order are the page's.
    buttons = [p for p in pairs if p[0] != "default"]
    expect([label for _, label in buttons] == ["Yes", "No"], f"buttons: {pairs}")
    expect(len({key for key, _ in pairs}) == len(pairs), f"action keys repeat: {pairs}")
    s.notification_action(question["id"], buttons[1][0])
    wait_for(lambda: len(action_events(s)) >= 2, 15, "the button in the page")
    events = action_events(s)
    expect([e["actionId"] for e in events] == ["tap", "no"], f"action events: {[e['actionId'] for e in events]}")
    expect(events[1]["notification"]["title"] == "Question", f"the button's notification: {events[1]}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def notification_events(s):
    """The page's own Notification objects: a click fires onclick once and a focus() there shows the hidden window, a focus() long after a click or without one does not, a dismissal fires close, close() takes the toast away, a click after the page moved on shows the window."""
    started(s)
    s.wait_shown()
    s.stand_in.run("""
        window.fired = [];
        var n = new Notification('Open me', {body: 'about the conversation'});
        n.onclick = function (e) {
          window.fired.push(['click', this === n, e.type]);
          report('clicked', {});
          window.focus();
        };
        n.onclose = function () { window.fired.push(['close']); };
        var d = new Notification('Dismiss me');
        d.addEventListener('close', function (e) { report('closed', {type: e.type}); });
        var late = new Notification('Late focus');
        late.onclick = function () {
          setTimeout(function () { window.focus(); report('late focus', {}); }, 6000);
        };""")
    s.close_window()
    s.wait_hidden()
    tap = notified(s, "Open me")
    s.notification_action(tap["id"], "default")
    s.stand_in.wait_report(lambda r: r["kind"] == "clicked", 15, "onclick in the page")
    s.wait_shown(10)
    time.sleep(0.5)
    fired = s.stand_in.run("return window.fired;")
    expect(fired == [["click", True, "click"], ["close"]], f"the object's events: {fired}")

    dismissed = notified(s, "Dismiss me")
    s.notification_close(dismissed["id"])
    closed = s.stand_in.wait_report(lambda r: r["kind"] == "closed", 15, "close in the page")
    expect(closed["type"] == "close", f"the close event: {closed}")

    # Without a click, and long after one, focus() leaves the window hidden.
    s.close_window()
    s.wait_hidden()
    s.stand_in.run("window.focus();")
    stays(lambda: s.main_window() is None, 2, "a focus() without a click showed the window")
    late = notified(s, "Late focus")
    s.notification_action(late["id"], "default")
    s.stand_in.wait_report(lambda r: r["kind"] == "late focus", 30, "the late focus() in the page")
    stays(lambda: s.main_window() is None, 2, "a focus() long after the click showed the window")

    # close() takes the toast off the server, and fires close once.
    s.stand_in.run("""
        window.closes = 0;
        window.closeMe = new Notification('Close me');
        window.closeMe.onclose = function () { window.closes++; };""")
    closing = notified(s, "Close me")
    s.stand_in.run("window.closeMe.close(); window.closeMe.close();")
    wait_for(lambda: closing["id"] in close_requests(s), 15, "CloseNotification for the closed one")
    time.sleep(0.5)
    expect(s.stand_in.run("return window.closes;") == 1, "close did not fire exactly once")

    # The page moves on; a click on its toast shows the window.
    s.stand_in.run("var g = new Notification('Gone'); g.onclick = function () { report('ghost', {}); };")
    gone = notified(s, "Gone")
    before = time.monotonic()
    s.stand_in.navigate(APP + "elsewhere")
    s.wait_page(15, after=before)
    expect(s.main_window() is None, "the navigation showed the window")
    s.notification_action(gone["id"], "default")
    s.wait_shown(10)
    expect(not s.stand_in.report(lambda r: r["kind"] == "ghost"), "a page that has gone heard the click")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


def close_requests(s):
    """The ids the app asked the notification server to close."""
    with open(s.notify_log) as f:
        return [e["id"] for e in map(json.loads, f) if e["event"] == "close-request"]


def badge_shown(s, tooltip, digest_check, what):
    """Waits for the tray item to carry tooltip and pixmaps that pass digest_check."""
    def current():
        icon = s.sni_icon()
        return icon if icon and icon["tooltip"] == tooltip and digest_check(digests(icon)) else None
    return wait_for(current, 15, what)


def digests(icon):
    return [d for _, _, d in icon["pixmaps"]]


def launcher(s, count, visible, what):
    """Waits for the latest launcher-entry update to say count and visible."""
    def latest():
        updates = s.launcher_updates()
        if not updates:
            return None
        u = updates[-1]
        return u if u["props"].get("count") == count and u["props"].get("count-visible") is visible else None
    u = wait_for(latest, 15, what)
    expect(u["uri"] == "application://tavolin.desktop", f"launcher entry of {u['uri']!r}")
    return u


@scenario
def unread_badge(s):
    """navigator.setAppBadge reaches the launcher entry and the tray item's pixmaps and tooltip, outlives a hidden window, and clears on clearAppBadge and on another document; only the web app may set it."""
    s.start_sni()
    started(s)
    s.wait_shown()
    plain = wait_for(lambda: s.sni_icon(), 15, "the tray's StatusNotifierItem")
    expect(plain["tooltip"] == "Tavolin", f"tooltip without a badge: {plain['tooltip']!r}")
    plain_digests = digests(plain)

    expect(s.stand_in.run("return String(await navigator.setAppBadge(3));") == "undefined", "setAppBadge's answer")
    launcher(s, 3, True, "the count 3 on the launcher")
    three = badge_shown(s, "Tavolin \u2013 3 unread", lambda d: len(d) == len(plain_digests) and
                        all(a != b for a, b in zip(d, plain_digests)), "every pixmap of the item badged with 3")

    s.close_window()
    s.wait_hidden()
    s.stand_in.run("await navigator.setAppBadge(120);")
    launcher(s, 120, True, "the count 120 on the launcher")
    many = badge_shown(s, "Tavolin \u2013 99+ unread", lambda d: d != digests(three), "the item badged with 99+")
    s.stand_in.run("await navigator.setAppBadge();")
    launcher(s, 0, False, "no count on the launcher for a dot")
    badge_shown(s, "Tavolin \u2013 unread", lambda d: d not in (plain_digests, digests(many)), "the item with a dot")
    s.stand_in.run("await navigator.clearAppBadge();")
    badge_shown(s, "Tavolin", lambda d: d == plain_digests, "the plain item after clearAppBadge")
    expect(s.main_window() is None, "the badge showed the window")

    # Another document starts without the badge, and may set its own.
    s.stand_in.run("await navigator.setAppBadge(5);")
    launcher(s, 5, True, "the count 5 on the launcher")
    before = time.monotonic()
    s.stand_in.navigate(APP + "inbox")
    s.wait_page(15, after=before)
    badge_shown(s, "Tavolin", lambda d: d == plain_digests, "the plain item after the page went to another document")
    launcher(s, 0, False, "the launcher's count gone with the document")
    s.stand_in.run("await navigator.setAppBadge(2);")
    badge_shown(s, "Tavolin \u2013 2 unread", lambda d: d != plain_digests, "the new document's badge")

    # Not the www host: refused, and the badge stays as the web app left it.
    before = time.monotonic()
    s.stand_in.navigate("https://www.tavolin.com/")
    s.wait_page(15, after=before)
    refused = s.stand_in.run("""
        try { await navigator.setAppBadge(9); return 'set'; }
        catch (e) { return e.name + ': ' + e.message; }""")
    expect(refused == "NotAllowedError: Command plugin:badge|set not allowed by ACL", f"www host: {refused!r}")
    stays(lambda: (s.sni_icon() or {}).get("tooltip") == "Tavolin", 1, "a refused page changed the badge")
    # Quit through the item's menu: the XEmbed icon gave way to it.
    expect(s.sni("click", "Quit") is not None, "the item's menu has no Quit")
    expect(s.wait_exit(s.app_proc, 20) == 0, "Quit did not end the app with status 0")


@scenario
def unread_badge_xembed(s):
    """In an XEmbed tray the icon shows the badge and loses it again; the window keeps its title."""
    started(s)
    s.wait_shown()
    plain = wait_for(s.tray_pixels, 15, "the tray icon's pixels")
    s.stand_in.run("await navigator.setAppBadge(4);")
    badged = wait_for(lambda: (lambda p: p if p and p != plain else None)(s.tray_pixels()), 15,
                      "the tray icon with a badge")
    s.stand_in.run("await navigator.setAppBadge(5);")
    wait_for(lambda: (lambda p: p if p and p not in (plain, badged) else None)(s.tray_pixels()), 15,
             "the tray icon with another count")
    s.stand_in.run("await navigator.clearAppBadge();")
    wait_for(lambda: s.tray_pixels() == plain, 15, "the plain tray icon again")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


def proc_status(pid):
    """Threads, resident memory and address space (KiB) of a process."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("Threads", "VmRSS", "VmSize"):
                    values[key] = int(value.split()[0])
    except OSError:
        pass
    return values


# How many notifications each flood sends, and how many floods: a few
# thousand twice in the tier; for the figures in docs/performance.md,
# TAVOLIN_E2E_FLOOD=10000 TAVOLIN_E2E_FLOODS=3.
FLOOD = int(os.environ.get("TAVOLIN_E2E_FLOOD", "2000"))
FLOODS = int(os.environ.get("TAVOLIN_E2E_FLOODS", "2"))


@scenario
def notification_flood(s):
    """Floods of notifications with an action listener: every one is shown, the app's threads stay few, and a click on the newest still reaches the page."""
    started(s)
    pid = s.app_proc.pid
    s.stand_in.run("await window.__TAVOLIN__.notification.onAction(function (event) { report('action', {event: event}); });")
    before = proc_status(pid)
    figures = [f"threads {before['Threads']}, RSS {before['VmRSS'] // 1024} MiB, address space "
               f"{before['VmSize'] // 1024} MiB before"]
    for round in range(FLOODS):
        title = f"flood {round}"
        s.stand_in.run("for (var i = 0; i < %d; i++) new Notification(%s, {body: 'n-' + i});" % (FLOOD, json.dumps(title)))
        peak = dict(before)
        began = time.monotonic()

        def all_shown():
            for key, value in proc_status(pid).items():
                peak[key] = max(peak.get(key, 0), value)
            return len([n for n in s.notifications() if n["summary"] == title]) >= FLOOD

        wait_for(all_shown, 120 + FLOOD // 20, f"all {FLOOD} notifications of {title} at the server")
        took = time.monotonic() - began
        time.sleep(1)
        after = proc_status(pid)
        # The app's own threads (the engine's run in processes of their own):
        # a thread per toast would make thousands.
        expect(peak["Threads"] <= before["Threads"] + 16, f"threads grew from {before['Threads']} to {peak['Threads']}")

        shown = [n for n in s.notifications() if n["summary"] == title]
        expect(sorted(n["body"] for n in shown) == sorted(f"n-{i}" for i in range(FLOOD)), "not every one was shown once")
        newest = next(n for n in shown if n["body"] == f"n-{FLOOD - 1}")
        clicks = len(action_events(s))
        s.notification_action(newest["id"], "default")
        wait_for(lambda: len(action_events(s)) > clicks, 15, "the click on the newest in the page")
        event = action_events(s)[-1]
        expect(event["actionId"] == "tap" and event["notification"]["title"] == title
               and event["notification"]["body"] == f"n-{FLOOD - 1}", f"action event: {event}")
        figures.append(f"{title}: shown in {took:.1f}s, threads peak {peak['Threads']}, RSS peak "
                       f"{peak['VmRSS'] // 1024} MiB then {after['VmRSS'] // 1024} MiB, address space peak "
                       f"{peak['VmSize'] // 1024} MiB")
    print(f"  {FLOODS} floods of {FLOOD}: " + "; ".join(figures), flush=True)
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Printing -----------------------------------------------------------------


def print_dialogs(s):
    """The print dialogs on screen: windows of the app's class titled "Print"
    that are dialogs and stand over the main window."""
    main = s.main_window()
    found = []
    for wid in s.x("search", "--onlyvisible", "--class", "tavolin").split():
        if s.x("getwindowname", wid).rstrip("\n") != "Print":
            continue
        props = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"], env=s.env,
                               capture_output=True, text=True).stdout
        owner = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", props)
        expect("_NET_WM_WINDOW_TYPE_DIALOG" in props and owner and main and int(owner.group(1), 16) == int(main),
               f"a window titled Print that is no dialog over the main window:\n{props}")
        found.append(wid)
    return found


def one_print_dialog(s, what):
    dialogs = wait_for(lambda: print_dialogs(s), 30, f"the print dialog for {what}")
    stays(lambda: len(print_dialogs(s)) == 1, 1, lambda: f"{len(print_dialogs(s))} print dialogs for {what}")
    return dialogs[0]


def close_print_dialog(s):
    s.x("key", "Escape")
    wait_for(lambda: not print_dialogs(s), 10, "the print dialog to close")


@scenario
def printing(s):
    """Ctrl+P and window.print() open one print dialog over the window; no second one while it is open or right after a cancel; quitting ends it."""
    started(s)
    s.wait_shown()
    s.click_window()
    s.x("key", "ctrl+p")
    one_print_dialog(s, "Ctrl+P")
    # The page runs on meanwhile, and its own print call opens nothing more.
    expect(s.stand_in.run("window.print(); return 'back';") == "back", "window.print() did not return")
    stays(lambda: len(print_dialogs(s)) == 1, 2, "window.print() opened a second dialog over Ctrl+P's")
    close_print_dialog(s)
    expect(s.stand_in.run("return 6 * 7;") == 42, "the page stopped answering after the dialog")

    # The page's own call; a second one right after the user cancelled opens nothing.
    s.stand_in.run("""
        window.hold = true;  // no request under way: the engine holds print() back until then
        setTimeout(function () {
            window.print();
            window.print();
            report('printed');
            window.hold = false;
        }, 200);
        return true;""")
    one_print_dialog(s, "window.print()")
    expect(not s.stand_in.report(lambda r: r["kind"] == "printed"), "window.print() returned while its dialog was open")
    close_print_dialog(s)
    s.stand_in.wait_report(lambda r: r["kind"] == "printed", 10, "the second print call to return")
    stays(lambda: not print_dialogs(s), 2, "a print dialog opened right after the user cancelled one")

    # A page that takes Ctrl+P for itself keeps it.
    s.stand_in.run("""
        document.addEventListener('keydown', function (e) {
            if (e.ctrlKey && e.key === 'p') { e.preventDefault(); report('own print'); }
        });
        return true;""")
    s.click_window()
    s.x("key", "ctrl+p")
    s.stand_in.wait_report(lambda r: r["kind"] == "own print", 10, "the page's own Ctrl+P")
    stays(lambda: not print_dialogs(s), 2, "Ctrl+P opened the dialog over the page's own handler")

    # The end of the session ends a dialog that is open, and the app with it.
    s.stand_in.run("window.hold = true; setTimeout(function () { window.print(); }, 200); return true;")
    one_print_dialog(s, "window.print() before the end")
    s.app_proc.send_signal(signal.SIGTERM)
    expect(s.wait_exit(s.app_proc, 20) == 0, "the app did not end with 0 on SIGTERM with a print dialog open")


# ---- Downloads ----------------------------------------------------------------


def files_in(folder):
    """The names in folder, hidden ones included; none if there is no folder."""
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []


def content(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


def actions(notification):
    return dict(zip(notification["actions"][1::2], notification["actions"][::2]))


def download(s, path):
    """The page navigates to path on its host (a download leaves it where it is)."""
    s.stand_in.after_reply(f"location.href = {json.dumps(path)};")


def user_click(s):
    """A click of the user's on the page, once the page has had it."""
    s.stand_in.run("document.addEventListener('click', function () { report('clicked'); }, {once: true});")
    clicks = len(s.stand_in.report(lambda r: r["kind"] == "clicked"))
    s.click_window()
    wait_for(lambda: len(s.stand_in.report(lambda r: r["kind"] == "clicked")) > clicks, 10, "the page to have the click")


def shown(s, path):
    return wait_for(lambda: [e for e in s.shown_items() if e["uris"] == [file_uri(path)]], 10,
                    f"the file manager to be asked to show {path}")[-1]


@scenario
def downloads(s):
    """Downloads land in the XDG download folder under a free name, tell of their end with an action that has the file manager show them, and run nothing."""
    folder = os.path.join(s.env["HOME"], "Incoming")
    with open(os.path.join(s.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
    manager = s.start_file_manager()
    started(s)
    s.wait_shown()
    doc = s.stand_in.run("return window.doc;")

    # An attachment: the folder is made, and the page stays where it is.
    download(s, "/files/notes.txt?attach=1&type=text/plain&body=my%20notes")
    done = notified(s, "Downloaded notes.txt")
    expect(files_in(folder) == ["notes.txt"] and content(folder, "notes.txt") == b"my notes",
           f"the download folder holds {files_in(folder)}")
    expect(done["body"] == "" and "Show in folder" in actions(done), f"the notification: {done}")
    s.notification_action(done["id"], actions(done)["Show in folder"])
    call = shown(s, os.path.join(folder, "notes.txt"))
    expect(call["method"] == "ShowItems", f"the file manager was asked: {call}")
    now = s.stand_in.run("return {doc: window.doc, href: location.href};")
    expect(now == {"doc": doc, "href": APP}, f"the page moved for a download: {now}")

    # A type the engine cannot show, under a name that is taken: the file
    # there stays as it was, the download gets the next free name.
    with open(os.path.join(folder, "report.pdf"), "wb") as f:
        f.write(b"mine")
    user_click(s)  # the user's hand: without it a page gets one download only
    download(s, "/files/report.pdf?body=theirs")
    second = notified(s, "Downloaded report (1).pdf")
    expect(content(folder, "report.pdf") == b"mine" and content(folder, "report (1).pdf") == b"theirs",
           f"report.pdf {content(folder, 'report.pdf')!r}, report (1).pdf {content(folder, 'report (1).pdf')!r}")

    # A link with a download attribute the user clicks, holding a script:
    # saved as it is, nothing executable about it, nothing run; a click on
    # the notification itself shows it too.
    marker = os.path.join(s.dir, "it-ran")
    script = f"#!/bin/sh\ntouch {marker}\n"
    s.stand_in.run("""
        window.showLink(URL.createObjectURL(new Blob([%s], {type: 'application/x-sh'})), null);
        document.getElementById('link').download = 'run.sh';
        return true;""" % json.dumps(script))
    s.click_window()
    ran = notified(s, "Downloaded run.sh")
    s.stand_in.run("document.getElementById('link').remove(); return true;")
    expect(content(folder, "run.sh") == script.encode(), "run.sh does not hold the script")
    mode = os.stat(os.path.join(folder, "run.sh")).st_mode
    expect(mode & 0o111 == 0, f"run.sh was made executable: {oct(mode)}")
    s.notification_action(ran["id"], "default")
    shown(s, os.path.join(folder, "run.sh"))
    stays(lambda: not os.path.exists(marker), 1, "the downloaded script ran")

    # Downloads the user did not ask for: after one, the next needs the
    # user's hand; the first refused one is told of, and nothing is saved.
    before = files_in(folder)
    user_click(s)
    for name in ("one.txt", "two.txt", "three.txt"):
        s.stand_in.run("""
            var a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob([%s]));
            a.download = %s;
            a.click();
            return true;""" % (json.dumps(name), json.dumps(name)))
        notified(s, "Downloaded one.txt" if name == "one.txt" else "Download blocked: two.txt")
    stays(lambda: not [n for n in s.notifications() if "three.txt" in n["summary"]], 2,
          "a second refusal in a row was told of")
    expect(files_in(folder) == sorted(before + ["one.txt"]), f"the download folder holds {files_in(folder)}")

    # A frame of another origin may save too, as in browsers, what it is
    # sent and cannot show; the window's own page never leaves its hosts for a file.
    user_click(s)
    s.stand_in.run("""
        var f = document.createElement('iframe');
        f.src = 'https://www.tavolin.com/files/framed.bin?body=from%20a%20frame';
        document.body.appendChild(f);
        return true;""")
    notified(s, "Downloaded framed.bin")
    expect(content(folder, "framed.bin") == b"from a frame", "the frame's download holds something else")
    user_click(s)
    elsewhere = "https://docs.tavolin.com/files/elsewhere.bin?attach=1"
    download(s, elsewhere)
    wait_for(lambda: elsewhere in s.opened(), 15, f"{elsewhere} in the default browser")
    expect("elsewhere.bin" not in files_in(folder), "a file of another host was saved")

    # With no file manager on the bus, the folder opens instead.
    manager.terminate()
    manager.wait(10)
    s.notification_action(second["id"], actions(second)["Show in folder"])
    wait_for(lambda: len(s.opened()) > 1, 15, "the download folder to open")
    expect(s.opened()[1:] in ([folder], [file_uri(folder)]), f"opened: {s.opened()}")
    expect(not os.path.exists(marker), "the downloaded script ran")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def download_failures(s):
    """A download cut short or refused by the server says it failed and leaves nothing; one under way at quit says nothing and leaves nothing."""
    folder = os.path.join(s.env["HOME"], "Downloads")  # no XDG user folders
    started(s)
    download(s, "/files/big.bin?attach=1&size=100000&cut=1")
    notified(s, "Download failed: big.bin")
    expect(os.path.isdir(folder) and files_in(folder) == [], f"after a cut download: {files_in(folder)}")

    user_click(s)
    download(s, "/files/gone.bin?attach=1&status=404&body=missing")
    notified(s, "Download failed: gone.bin")
    expect(files_in(folder) == [], f"after a refused download: {files_in(folder)}")

    user_click(s)
    download(s, "/files/slow.zip?attach=1&type=application/zip&size=100000&ms=60000")
    wait_for(lambda: files_in(folder), 15, "the slow download to begin")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    expect(files_in(folder) == [], f"a download under way at quit left {files_in(folder)}")
    expect(not [n for n in s.notifications() if "slow.zip" in n["summary"]],
           f"a download under way at quit was told of: {[n['summary'] for n in s.notifications()]}")


# ---- Permissions ------------------------------------------------------------


@scenario
def command_permissions(s):
    """Commands outside the grant are refused with the exact text; http pages and the www host get nothing."""
    started(s)
    for command, args in [("plugin:autostart|enable", {}), ("plugin:autostart|is_enabled", {}),
                          ("plugin:opener|open_path", {"path": "/tmp"}),
                          ("plugin:opener|reveal_item_in_dir", {"path": "/tmp"}),
                          ("plugin:window-state|save_window_state", {"flags": 63}),
                          ("plugin:window-state|filename", {})]:
        answer = invoke(s, command, args)
        expect(answer == refusal(command), f"{command}: {answer}")
    # The web app may hand web and mail addresses to the default programs, but
    # never name the program itself, nor open anything else.
    for args, text in [({"url": OTHER, "with": "/bin/sh"},
                        f"Not allowed to open url {OTHER} with a program chosen by the page"),
                       ({"url": "file:///etc/passwd"}, "Not allowed to open url file:///etc/passwd: only http, "
                        "https, mailto and tel addresses may be opened")]:
        answer = invoke(s, "plugin:opener|open_url", args)
        expect(answer == {"refused": text}, f"open_url {args}: {answer}")
    expect(invoke(s, "plugin:notification|is_permission_granted") == {"ok": True}, "the web app lost its grant")

    for href in ("http://app.tavolin.com/plain", "https://www.tavolin.com/"):
        before = time.monotonic()
        s.stand_in.navigate(href)
        s.wait_page(15, after=before)
        for command, args in [("plugin:notification|notify", {"options": {"title": "from " + href}}),
                              ("plugin:notification|is_permission_granted", {}),
                              ("plugin:opener|open_url", {"url": OTHER}),
                              ("plugin:opener|open_path", {"path": "/tmp"}),
                              ("plugin:autostart|enable", {}), ("plugin:autostart|disable", {}),
                              ("plugin:window-state|save_window_state", {"flags": 63}),
                              ("plugin:window-state|restore_state", {"label": "main", "flags": 63})]:
            answer = invoke(s, command, args)
            expect(answer == refusal(command), f"{command} from {href}: {answer}")
    # Sequencing mark: a link the handler does get comes after all of the above.
    mail = "mailto:mark@example.org"
    click_link(s, mail)
    wait_for(lambda: mail in s.opened(), 15, "the mailto mark")
    expect(s.opened() == [mail], f"a refused command opened something: {s.opened()}")
    expect(s.notifications() == [], f"a refused command reached the notification server: {s.notifications()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- The service out of reach -------------------------------------------------


def unreachable_lines(s):
    """What the app told on its standard error stream about outages."""
    return [line for line in s.log("app.log").splitlines() if line.startswith("Tavolin can't reach ")]


def requests_to(s, path):
    return [r for r in s.stand_in.requests if r["host"] == "app.tavolin.com" and r["path"] == path]


def loads_since(s, moment):
    return s.stand_in.report(lambda r: r["kind"] == "loaded" and r["at"] > moment)


# The background of our page, as a sign that it is on screen.
OUR_PAGE = (0xf3, 0xf8, 0xf6)


def shows_our_page(s, name):
    return s.screenshot(name, OUR_PAGE)


# The tests that must see a retry come from the user, the window or the
# network hold the timer's retries back (a test build's hook).
NO_TIMER = {"TAVOLIN_TEST_RETRY_SECONDS": "600"}


@scenario
def unreachable_at_start(s):
    """Started with the service down: our page and one line; it loads by itself once the service is up, nothing handed out."""
    s.stand_in.down()
    s.start_main()
    s.wait_shown()
    lines = wait_for(lambda: unreachable_lines(s), 40, "the line of the unreachable page")
    expect(re.fullmatch(r"Tavolin can't reach app\.tavolin\.com: .*[Cc]onnection refused", lines[0]),
           f"the line: {lines}")
    expect(shows_our_page(s, "unreachable-at-start"), "our page is not on screen")
    stays(lambda: s.opened() == [], 3, lambda: f"handed out while the service was down: {s.opened()}")
    up = time.monotonic()
    s.stand_in.up()
    page = s.wait_page(30, after=up)
    print(f"  (loaded {page['at'] - up:.1f}s after the service came up)")
    expect(page["href"] == APP, f"the window came back to {page['href']}")
    expect(s.opened() == [], f"handed out: {s.opened()}")
    expect(len(unreachable_lines(s)) == 1, f"one outage told more than once: {unreachable_lines(s)}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def unreachable_mid_session(s):
    """The service going down under a loaded page: a navigation gets our page, and the address loads by itself once it is back."""
    started(s)
    s.wait_shown()
    s.stand_in.run("setTimeout(function () { location.href = '/later?x=1'; }, 1500); return true;")
    s.stand_in.down()
    wait_for(lambda: unreachable_lines(s), 20, "the line of the unreachable page")
    expect(shows_our_page(s, "unreachable-mid-session"), "our page is not on screen")
    up = time.monotonic()
    s.stand_in.up()
    page = s.wait_page(30, after=up)
    print(f"  (loaded {page['at'] - up:.1f}s after the service came up)")
    expect(page["href"] == APP + "later?x=1", f"the window came back to {page['href']}")
    expect(s.opened() == [], f"handed out: {s.opened()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")
    # The app's log, where the user's state lives: the start, the outage and
    # its end, and of the address the host alone.
    log = app_log(s)
    expect(len(starts_logged(s)) == 1, f"no start-up line in the log: {log}")
    expect(any(re.fullmatch(r"Tavolin can't reach app\.tavolin\.com: .*[Cc]onnection refused", line) for line in log),
           f"the outage is not in the log: {log}")
    expect(any(line.startswith("Tavolin reached app.tavolin.com again") for line in log), f"nor its end: {log}")
    expect(log and log[-1] == "exit, status 0", f"the log does not end with the exit: {log[-3:]}")
    expect(not [line for line in log if "later" in line or "x=1" in line], f"the log shows the page's address: {log}")


@scenario
def try_again_and_reload_keys(s):
    """F5 and Ctrl+R reload; with the service down F5 shows our page, whose Try again and F5 retry at once."""
    s.env.update(NO_TIMER)
    page = started(s)
    s.focus_window()
    for key in ("F5", "ctrl+r"):
        before = time.monotonic()
        s.x("key", key)
        again = s.wait_page(15, after=before)
        expect(again["href"] == APP and again["doc"] != page["doc"], f"{key} did not reload: {again}")
        page = again
    for n, key in enumerate(("Return", "F5"), 1):  # the focused Try again, then the key
        s.stand_in.down()
        s.x("key", "F5")
        wait_for(lambda: len(unreachable_lines(s)) == n, 20, f"the line of outage {n}")
        expect(shows_our_page(s, f"unreachable-try-again-{n}"), "our page is not on screen")
        up = time.monotonic()
        s.stand_in.up()
        stays(lambda: not loads_since(s, up), 2, "a retry came from the timer")
        before = time.monotonic()
        s.focus_window()
        s.x("key", key)
        page = s.wait_page(15, after=before)
        expect(page["href"] == APP, f"{key} on our page led to {page['href']}")
    expect(s.opened() == [], f"handed out: {s.opened()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def network_back_and_window_shown(s):
    """Our page retries at once when the network comes back, and when its hidden window is shown."""
    s.env.update(NO_TIMER)
    s.stand_in.down()
    s.start_main()
    s.wait_shown()
    wait_for(lambda: unreachable_lines(s), 40, "the line of the unreachable page")
    up = time.monotonic()
    s.stand_in.up()
    stays(lambda: not loads_since(s, up), 2, "a retry came from the timer")
    # The tier's network has no default route: one is what "the network came back" looks like.
    before = time.monotonic()
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    try:
        s.wait_page(15, after=before)
    finally:
        subprocess.run(["ip", "route", "del", "default"], check=True)

    s.focus_window()
    s.stand_in.down()
    s.x("key", "F5")
    wait_for(lambda: len(unreachable_lines(s)) == 2, 20, "the line of the second outage")
    s.close_window()
    s.wait_hidden()
    up = time.monotonic()
    s.stand_in.up()
    stays(lambda: not loads_since(s, up), 2, "a hidden window's page retried by the timer")
    before = time.monotonic()
    s.tray_click(1)
    s.wait_shown(10)
    s.wait_page(15, after=before)
    expect(s.opened() == [], f"handed out: {s.opened()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


@scenario
def unreachable_answers(s):
    """A bad certificate gets our page; retries answered with another site hand nothing out; an error status is a page."""
    started(s)
    s.focus_window()
    s.stand_in.down()
    s.stand_in.up(untrusted=True)
    s.x("key", "F5")
    lines = wait_for(lambda: unreachable_lines(s), 20, "the line of the unreachable page")
    expect(re.fullmatch(r"Tavolin can't reach app\.tavolin\.com: .*TLS.*", lines[0]), f"the line: {lines}")
    expect(shows_our_page(s, "unreachable-tls"), "our page is not on screen")
    # A captive portal, say: the retries are sent elsewhere and refused quietly.
    s.stand_in.down()
    portal = "https://elsewhere.example/portal"
    s.stand_in.redirect("app.tavolin.com", "/", portal)
    since = len(requests_to(s, "/"))
    s.stand_in.up()
    wait_for(lambda: len(requests_to(s, "/")) >= since + 2, 30, "two retries answered with another site")
    expect(s.opened() == [], f"a retry's answer was handed out: {s.opened()}")
    expect(shows_our_page(s, "unreachable-sent-elsewhere"), "our page is not on screen")
    before = time.monotonic()
    s.stand_in.redirect("app.tavolin.com", "/", None)
    s.x("key", "F5")
    page = s.wait_page(15, after=before)
    expect(page["href"] == APP, f"the window came back to {page['href']}")
    # A server's error status comes with a page of its own: shown, not retried.
    s.stand_in.navigate(APP + "status?code=500")
    wait_for(lambda: requests_to(s, "/status?code=500"), 15, "the error status page")
    stays(lambda: len(requests_to(s, "/status?code=500")) == 1 and len(unreachable_lines(s)) == 1, 4,
          "a server's error status was taken for an outage")
    expect(s.opened() == [], f"handed out: {s.opened()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


# ---- Runner -----------------------------------------------------------------


def main():
    app, cert, key, xclose, *only = sys.argv[1:]
    stand_in = StandIn(cert, key)
    passed, failed = [], []
    try:
        for fn in SCENARIOS:
            if only and fn.__name__ not in only:
                continue
            start = time.monotonic()
            session = None
            error = None
            try:
                session = Session(fn.__name__, app, stand_in, {"xclose": xclose})
                fn(session)
            except (Failure, PageError) as e:
                error = f"{type(e).__name__}: {e}"
            except Exception:
                error = traceback.format_exc()
            took = time.monotonic() - start
            if error is None:
                passed.append(fn.__name__)
                print(f"ok: {fn.__name__} ({took:.1f}s) - {fn.__doc__}", flush=True)
            else:
                failed.append(fn.__name__)
                print(f"FAILED: {fn.__name__} ({took:.1f}s) - {fn.__doc__}\n  {error}", flush=True)
                if session:
                    print("  --- app output\n" + re.sub(r"(?m)^", "  | ", session.log("app.log")), flush=True)
            if session:
                session.close()
    finally:
        stand_in.stop()
    print(f"e2e: {len(passed)} passed, {len(failed)} failed" + (f" ({', '.join(failed)})" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
