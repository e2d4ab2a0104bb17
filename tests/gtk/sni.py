"""A StatusNotifierItem watcher and host of the tier's own, and a client that
reads and drives the items registered with it, as a panel would.

    sni.py serve [--no-host]   owns org.kde.StatusNotifierWatcher until killed;
                               SIGUSR1 registers a host, SIGUSR2 drops it
    sni.py describe ICON.png   the registered item: its properties, whether its
                               largest pixmap is ICON.png's pixels, its menu
    sni.py activate            a left click on the item
    sni.py click LABEL         picks the menu item so labelled
    sni.py count               how many items are registered
    sni.py icon                the item's tooltip title and a digest of each of
                               its pixmaps, as JSON

Debian's interpreter: it needs python3-dbus and python3-gi.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = []  # "service/path", as KDE's watcher lists them
        self.host = host
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i.split("/", 1)[0] in (name, old)]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)

    def set_host(self, on):
        if on == self.host:
            return
        self.host = on
        if on:
            self.StatusNotifierHostRegistered()
        else:
            self.StatusNotifierHostUnregistered()

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
        if item not in self.items:
            self.items.append(item)
        print("registered", item, flush=True)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.set_host(True)

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostUnregistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def serve(args):
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, "--no-host" not in args)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: watcher.set_host(True) or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: watcher.set_host(False) or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("serving", name.get_name(), flush=True)
    loop.run()


def registered(bus):
    watcher = bus.get_object(WATCHER, WATCHER_PATH)
    return [str(i) for i in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS)]


def the_item(bus):
    items = registered(bus)
    if len(items) != 1:
        sys.exit(f"expected one registered item, found {items}")
    service, path = items[0].split("/", 1)
    return bus.get_object(service, "/" + path)


def menu_of(bus, item):
    path = item.Get(ITEM, "Menu", dbus_interface=PROPS)
    return bus.get_object(item.bus_name, path)


def layout(menu):
    revision, (root, props, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    return [(int(i), {str(k): v for k, v in p.items()}) for (i, p, _) in children]


def png_as_argb(path):
    import gi

    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    assert pixbuf.get_n_channels() == 4 and pixbuf.get_has_alpha()
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    out = bytearray()
    for y in range(h):
        row = data[y * stride : y * stride + w * 4]
        for x in range(0, w * 4, 4):
            r, g, b, a = row[x : x + 4]
            out += bytes((a, r, g, b))
    return w, h, bytes(out)


def describe(icon_path):
    bus = dbus.SessionBus()
    item = the_item(bus)
    props = item.GetAll(ITEM, dbus_interface=PROPS)
    for name in ("Id", "Title", "Category", "Status", "IconName"):
        print(name, str(props.get(name, "")))
    print("ItemIsMenu", bool(props["ItemIsMenu"]))
    print("ToolTip", str(props["ToolTip"][2]))
    pixmaps = [(int(w), int(h), bytes(bytearray(d))) for (w, h, d) in props["IconPixmap"]]
    print("Pixmaps", " ".join(f"{w}x{h}" for w, h, _ in pixmaps))
    largest = max(pixmaps, key=lambda p: p[0] * p[1]) if pixmaps else None
    print("LargestIsTheIcon", largest == png_as_argb(icon_path))
    entries = []
    for _, p in layout(menu_of(bus, item)):
        if p.get("type") == "separator":
            entries.append("---")
            continue
        entry = str(p["label"])
        if p.get("toggle-type") == "checkmark":
            entry += "[x]" if int(p.get("toggle-state", 0)) == 1 else "[ ]"
        if not bool(p.get("enabled", True)):
            entry += "(disabled)"
        entries.append(entry)
    print("Menu", "|".join(entries))


def icon():
    import hashlib
    import json

    item = the_item(dbus.SessionBus())
    props = item.GetAll(ITEM, dbus_interface=PROPS)
    pixmaps = [[int(w), int(h), hashlib.sha256(bytes(bytearray(d))).hexdigest()] for (w, h, d) in props["IconPixmap"]]
    print(json.dumps({"tooltip": str(props["ToolTip"][2]), "title": str(props["Title"]), "pixmaps": pixmaps}))


def click(label):
    bus = dbus.SessionBus()
    menu = menu_of(bus, the_item(bus))
    for i, p in layout(menu):
        if str(p.get("label", "")) == label:
            # Answered even for Quit: the app acts only once its answer is out.
            menu.Event(i, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
            return
    sys.exit(f"no menu item labelled {label!r}")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "serve":
        serve(args)
    elif command == "describe":
        describe(args[0])
    elif command == "activate":
        the_item(dbus.SessionBus()).Activate(0, 0, dbus_interface=ITEM)
    elif command == "click":
        click(args[0])
    elif command == "icon":
        icon()
    elif command == "count":
        print(len(registered(dbus.SessionBus())))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
