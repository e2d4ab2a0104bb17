/* Logs how the X server sees top-level windows come and go, one line per
 * event, in the server's own order: "create|configure <id> <x> <y> <w> <h>",
 * "map <id>", "unmap <id>". With no window manager in between, a window is
 * seen exactly where its program put it when it is mapped. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        switch (e.type) {
            case CreateNotify:
                printf("create %lu %d %d %d %d\n", e.xcreatewindow.window, e.xcreatewindow.x, e.xcreatewindow.y,
                       e.xcreatewindow.width, e.xcreatewindow.height);
                break;
            case ConfigureNotify:
                printf("configure %lu %d %d %d %d\n", e.xconfigure.window, e.xconfigure.x, e.xconfigure.y,
                       e.xconfigure.width, e.xconfigure.height);
                break;
            case MapNotify:
                printf("map %lu\n", e.xmap.window);
                break;
            case UnmapNotify:
                printf("unmap %lu\n", e.xunmap.window);
                break;
        }
    }
}
