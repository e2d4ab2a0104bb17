#!/usr/bin/python3
# A recording file manager for the private session bus of an end-to-end run:
# it owns org.freedesktop.FileManager1 and appends every call (ShowItems,
# ShowFolders, ShowItemProperties) as one JSON line to the log named on the
# command line. It shows nothing and opens nothing.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.record({"method": "ShowItems", "uris": [str(u) for u in uris], "startup_id": str(startup_id)})

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.record({"method": "ShowFolders", "uris": [str(u) for u in uris], "startup_id": str(startup_id)})

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup_id):
        self.record({"method": "ShowItemProperties", "uris": [str(u) for u in uris],
                     "startup_id": str(startup_id)})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = FileManager(bus, sys.argv[1])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager.record({"method": "ready"})
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
