/* Starts a program and tells when its first top-level window was mapped.
 * The X events are selected before the program is started, so no map can be
 * missed; both moments are read from CLOCK_MONOTONIC and written to OUT as
 * "exec NS" and "map NS WINDOW-ID". The program keeps this process's id (a
 * forked watcher waits for the window), so the caller can stop it by its id.
 * Usage: launch OUT PROGRAM [ARG...]
 * Windows narrower than 200 pixels (tray icons, pop-ups) and override-redirect
 * ones (menus, tooltips) do not count. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int counts(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return 0;
    return !a.override_redirect && a.width >= 200;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: launch OUT PROGRAM [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "launch: cannot open the display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    setvbuf(out, NULL, _IONBF, 0);

    pid_t watcher = fork();
    if (watcher < 0) {
        perror("fork");
        return 1;
    }
    if (watcher == 0) {
        /* Dies with nobody to watch for after a minute. */
        alarm(60);
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            long long at = now_ns();
            if (event.xmap.override_redirect || !counts(display, event.xmap.window)) continue;
            fprintf(out, "map %lld 0x%lx\n", at, (unsigned long)event.xmap.window);
            _exit(0);
        }
    }
    /* The program gets neither the display connection nor the file. */
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    fcntl(fileno(out), F_SETFD, FD_CLOEXEC);
    fprintf(out, "exec %lld\n", now_ns());
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    kill(watcher, SIGTERM);
    return 127;
}
