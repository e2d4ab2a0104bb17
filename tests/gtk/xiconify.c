/* Stands in for a window manager's minimise under the test display, where no
 * window manager runs: for each request to iconify a window (the
 * WM_CHANGE_STATE client message that a minimising app sends to the root
 * window) it prints "iconify <window id>" and unmaps the window, as a window
 * manager would. Requests to withdraw a window (an app hiding it) print
 * "withdraw <window id>". Runs until killed. Usage: xiconify */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xiconify: cannot open the display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
    /* Both requests reach every client that listens to the root's children. */
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == change_state &&
            event.xclient.data.l[0] == IconicState) {
            printf("iconify %lu\n", (unsigned long)event.xclient.window);
            fflush(stdout);
            XUnmapWindow(display, event.xclient.window);
            XFlush(display);
        } else if (event.type == UnmapNotify && event.xunmap.send_event && event.xunmap.event == root) {
            /* ICCCM: a client withdrawing its window sends this to the root. */
            printf("withdraw %lu\n", (unsigned long)event.xunmap.window);
            fflush(stdout);
        }
    }
}
