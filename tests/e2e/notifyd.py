#!/usr/bin/python3
# A recording notification server for the private session bus of an
# end-to-end run. It owns org.freedesktop.Notifications, appends every Notify
# call as one JSON line to the log named on the command line, and offers the
# test a second interface (com.tavolin.E2E) to play the user: invoke an
# action of a shown notification, or close it. It also writes down every
# com.canonical.Unity.LauncherEntry Update signal on the bus (the launcher's
# unread count), as a dock would read it.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Struct):
        return [plain(v) for v in value]
    return str(value)


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.next_id = 1

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        nid = int(replaces_id) or self.next_id
        if not int(replaces_id):
            self.next_id += 1
        self.record({"event": "notify", "id": nid, "app_name": str(app_name), "replaces_id": int(replaces_id),
                     "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                     "actions": plain(actions), "hints": plain(hints), "expire_timeout": int(expire_timeout),
                     "sender": str(sender)})
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.record({"event": "close-request", "id": int(nid)})
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "sound"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("tavolin-e2e", "tavolin", "1.0", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    # The user's side, for the test.
    @dbus.service.method("com.tavolin.E2E", in_signature="us", out_signature="")
    def Invoke(self, nid, action_key):
        self.ActionInvoked(nid, action_key)
        self.NotificationClosed(nid, dbus.UInt32(2))

    @dbus.service.method("com.tavolin.E2E", in_signature="uu", out_signature="")
    def Close(self, nid, reason):
        self.NotificationClosed(nid, reason)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])
    bus.add_signal_receiver(
        lambda uri, props, path=None: server.record({"event": "launcher", "uri": str(uri), "path": str(path),
                                                     "props": plain(props)}),
        signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry", path_keyword="path")
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server.record({"event": "ready"})
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
