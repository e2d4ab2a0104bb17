# Scenarios written but not yet passing, kept for the next step: each moves into
# scenarios.py (after the helpers it uses) once it passes there. Not run by run-tier.
# notifications / notification_actions were waiting for the D-Bus presenter (now
# in); command_permissions loses the remote control after navigating to the
# http page.

# ---- Notifications ----------------------------------------------------------


def notified(s, summary, timeout=15):
    return wait_for(lambda: [n for n in s.notifications() if n["summary"] == summary], timeout,
                    f"a notification {summary!r} at the notification server")[-1]


def action_events(s):
    return [r["event"] for r in s.stand_in.report(lambda r: r["kind"] == "action")]


@scenario
def notifications(s):
    """The Notification shim reaches the desktop's notification server; the page hears taps and buttons."""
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

    # A wrong-typed option: the page gets the exact rejection, nothing is shown.
    s.stand_in.run("new Notification('Wrong', {id: 'seven'});")
    rejected = s.stand_in.wait_report(lambda r: r["kind"] == "unhandled", 15, "the rejection of a wrong-typed id")
    expect(rejected["reason"].startswith("invalid args `options` for command `notify`: "),
           f"rejection text: {rejected['reason']!r}")
    s.stand_in.run("new Notification('After wrong');")
    notified(s, "After wrong")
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
    subprocess_close(s, dismissed["id"])
    s.stand_in.run("new Notification('Question', {actionTypeId: 'answer'});")
    question = notified(s, "Question")
    pairs = list(zip(question["actions"][::2], question["actions"][1::2]))
    buttons = [p for p in pairs if p[0] != "default"]
    expect(buttons == [("yes", "Yes"), ("no", "No")], f"buttons: {pairs}")
    s.notification_action(question["id"], "no")
    wait_for(lambda: len(action_events(s)) >= 2, 15, "the button in the page")
    events = action_events(s)
    expect([e["actionId"] for e in events] == ["tap", "no"], f"action events: {[e['actionId'] for e in events]}")
    expect(events[1]["notification"]["title"] == "Question", f"the button's notification: {events[1]}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


def subprocess_close(s, nid):
    import subprocess
    subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                    "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                    "com.tavolin.E2E.Close", f"uint32:{nid}", "uint32:2"], env=s.env, check=True, capture_output=True)


# ---- Permissions ------------------------------------------------------------


INVOKE = """
    try { return {ok: await window.__TAVOLIN_INTERNALS__.invoke(%s, %s)}; }
    catch (e) { return {refused: text(e)}; }"""


def invoke(s, command, args=None):
    return s.stand_in.run(INVOKE % (json.dumps(command), json.dumps(args or {})))


def refusal(command):
    return {"refused": f"Command {command} not allowed by ACL"}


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
    chosen = invoke(s, "plugin:opener|open_url", {"url": OTHER, "with": "/bin/sh"})
    expect("refused" in chosen, f"open_url with a program was not refused: {chosen}")
    expect(invoke(s, "plugin:notification|is_permission_granted") == {"ok": True}, "the web app lost its grant")

    for href in ("http://app.tavolin.com/plain", "https://www.tavolin.com/"):
        before = time.monotonic()
        s.stand_in.run(f"setTimeout(function () {{ location.href = {json.dumps(href)}; }}, 0);")
        s.wait_page(15, after=before)
        for command, args in [("plugin:notification|notify", {"options": {"title": "from " + href}}),
                              ("plugin:notification|is_permission_granted", {}),
                              ("plugin:opener|open_url", {"url": OTHER})]:
            answer = invoke(s, command, args)
            expect(answer == refusal(command), f"{command} from {href}: {answer}")
    # Sequencing mark: a link the handler does get comes after all of the above.
    mail = "mailto:mark@example.org"
    click_link(s, mail)
    wait_for(lambda: mail in s.opened(), 15, "the mailto mark")
    expect(s.opened() == [mail], f"a refused command opened something: {s.opened()}")
    expect(s.notifications() == [], f"a refused command reached the notification server: {s.notifications()}")
    expect(s.quit_app() == 0, "Quit did not end the app with status 0")


