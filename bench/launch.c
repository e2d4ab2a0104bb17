/* Starts a program and tells when its first top-level window was mapped and,
 * with --pixels, when that window first showed a painted pixel and when it
 * first showed the stand-in page (bench/page.html), read from the window's
 * pixels, not from the program's events.
 *
 * The X events are selected before the program is started, so nothing can be
 * missed; every moment is read from CLOCK_MONOTONIC and written to OUT as
 * "exec NS", "map NS WINDOW-ID", "paint NS" and "page NS". The program keeps
 * this process's id (a forked watcher waits for the window), so the caller
 * can stop it by its id.
 *
 * Usage: launch [--pixels SHOTS | --exec-only] OUT PROGRAM [ARG...]
 * (--exec-only: only the exec moment, for a program that shows no window.)
 *
 * Windows narrower than 200 pixels (tray icons, pop-ups) and override-redirect
 * ones (menus, tooltips) do not count. With --pixels the watcher asks the X
 * server for the window's damage (XDamage) and, at each report, reads the
 * window's pixels (MIT-SHM) and compares them:
 *   - painted: at least 0.5 % of them differ from what the screen showed
 *     there before the program was started (no window manager runs: an
 *     unpainted window shows the black root);
 *   - page: the page's header blue (#2b4c7e), its background (#f6f7fb) and
 *     its white cards each cover a good part of the window, which holds only
 *     once the page's content has been painted.
 * A change is dated by the server's own stamp on its damage report, so the
 * watcher's reading does not delay it. It also keeps SHOTS-map.ppm and
 * SHOTS-200ms.ppm: the window at its map and 200 ms later. It gives up a
 * minute after the map. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

/* ---- Pixels ---------------------------------------------------------------- */

typedef struct {
    XImage* image;
    XShmSegmentInfo shm;
    int width, height;
} Grab;

static void grab_free(Display* display, Grab* g) {
    if (!g->image) return;
    XShmDetach(display, &g->shm);
    XDestroyImage(g->image);
    shmdt(g->shm.shmaddr);
    g->image = NULL;
}

/* The window's pixels as they are on screen now; 0 when they cannot be read. */
static int grab(Display* display, Window window, Grab* g) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return 0;
    if (g->image && (g->width != a.width || g->height != a.height)) grab_free(display, g);
    if (!g->image) {
        g->image = XShmCreateImage(display, a.visual, (unsigned)a.depth, ZPixmap, NULL, &g->shm, (unsigned)a.width,
                                   (unsigned)a.height);
        if (!g->image) return 0;
        g->shm.shmid = shmget(IPC_PRIVATE, (size_t)g->image->bytes_per_line * (size_t)a.height, IPC_CREAT | 0600);
        g->shm.shmaddr = g->image->data = shmat(g->shm.shmid, NULL, 0);
        shmctl(g->shm.shmid, IPC_RMID, NULL);
        g->shm.readOnly = False;
        XShmAttach(display, &g->shm);
        g->width = a.width;
        g->height = a.height;
    }
    return XShmGetImage(display, window, g->image, 0, 0, AllPlanes) != 0;
}

static unsigned long pixel(const XImage* image, int x, int y) {
    if (image->bits_per_pixel == 32)
        return ((const unsigned int*)(image->data + (size_t)y * (size_t)image->bytes_per_line))[x] & 0xFFFFFF;
    return XGetPixel((XImage*)image, x, y) & 0xFFFFFF;
}

/* Is the colour within 2 of rgb in each channel (24-bit TrueColor)? */
static int near(unsigned long p, unsigned long rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (int)((p >> shift) & 0xFF), b = (int)((rgb >> shift) & 0xFF);
        if (a - b > 2 || b - a > 2) return 0;
    }
    return 1;
}

static int painted(const Grab* g, const XImage* before, int x0, int y0) {
    long differ = 0;
    for (int y = 0; y < g->height; y++)
        for (int x = 0; x < g->width; x++) {
            int rx = x0 + x, ry = y0 + y;
            unsigned long was = 0;
            if (before && rx >= 0 && ry >= 0 && rx < before->width && ry < before->height) was = pixel(before, rx, ry);
            if (pixel(g->image, x, y) != was) differ++;
        }
    return differ * 200 >= (long)g->width * g->height;
}

static int page_shown(const Grab* g) {
    long header = 0, background = 0, card = 0;
    for (int y = 0; y < g->height; y++)
        for (int x = 0; x < g->width; x++) {
            unsigned long p = pixel(g->image, x, y);
            if (near(p, 0x2b4c7e)) header++;
            else if (near(p, 0xf6f7fb)) background++;
            else if (near(p, 0xffffff)) card++;
        }
    long all = (long)g->width * g->height;
    return header * 50 >= all && background * 20 >= all && card * 5 >= all;
}

/* A screenshot kept in memory while the timing goes on, written at the end. */
typedef struct {
    int width, height;
    unsigned char* rgb;
} Shot;

static void keep(const Grab* g, Shot* shot) {
    free(shot->rgb);
    shot->width = g->width;
    shot->height = g->height;
    shot->rgb = malloc((size_t)g->width * (size_t)g->height * 3);
    if (!shot->rgb) return;
    unsigned char* out = shot->rgb;
    for (int y = 0; y < g->height; y++)
        for (int x = 0; x < g->width; x++) {
            unsigned long p = pixel(g->image, x, y);
            *out++ = (unsigned char)(p >> 16);
            *out++ = (unsigned char)(p >> 8);
            *out++ = (unsigned char)p;
        }
}

static void write_shot(const Shot* shot, const char* prefix, const char* name) {
    if (!shot->rgb) return;
    char path[4096], part[4200];
    snprintf(path, sizeof path, "%s-%s.ppm", prefix, name);
    snprintf(part, sizeof part, "%s.part", path);
    FILE* f = fopen(part, "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", shot->width, shot->height);
    fwrite(shot->rgb, 3, (size_t)shot->width * (size_t)shot->height, f);
    /* Whole or not at all, for a reader that waits for it. */
    if (fclose(f) == 0) rename(part, path);
}

/* The moment the server stamped an event (its clock is CLOCK_MONOTONIC in
 * milliseconds, cut to 32 bits), which does not wait for this watcher. */
static long long server_ns(Time stamp) {
    long long now_ms = now_ns() / 1000000LL;
    unsigned int behind = (unsigned int)now_ms - (unsigned int)stamp;
    return (now_ms - behind) * 1000000LL;
}

/* Follows the window's pixels from its map until the page shows and the
 * second screenshot is taken, or for a minute. */
static void watch_pixels(Display* display, Window window, long long map_at, FILE* out, const char* shots,
                         XImage* before) {
    int damage_event, damage_error;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error) || !XShmQueryExtension(display)) {
        fprintf(stderr, "launch: the X server has no DAMAGE or MIT-SHM\n");
        return;
    }
    Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    int x0 = 0, y0 = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);

    Grab g = {0};
    Shot at_map = {0}, at_later = {0};
    int seen_paint = 0, seen_page = 0, shot_later = 0, first = 1;
    long long later_at = map_at + 200000000LL, give_up = map_at + 60000000000LL;
    long long at = map_at;
    int look = 1; /* at the map itself, then at each damage report */
    for (;;) {
        if (look && grab(display, window, &g)) {
            if (first) keep(&g, &at_map);
            first = 0;
            if (!seen_paint && painted(&g, before, x0, y0)) {
                fprintf(out, "paint %lld\n", at);
                seen_paint = 1;
            }
            if (!seen_page && page_shown(&g)) {
                fprintf(out, "page %lld\n", at);
                seen_page = 1;
            }
        }
        look = 0;
        if (seen_page && shot_later) break;
        long long now = now_ns();
        if (now >= give_up) break;
        if (!shot_later && now >= later_at) {
            if (grab(display, window, &g)) keep(&g, &at_later);
            shot_later = 1;
            continue;
        }
        /* Blocks until the server reports damage, or until the next moment
         * something is due. */
        while (!XPending(display)) {
            long long until = shot_later ? give_up : later_at;
            struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
            int ms = (int)((until - now_ns()) / 1000000LL) + 1;
            if (ms <= 0 || poll(&p, 1, ms) == 0) break;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damage_event + XDamageNotify) {
                /* The first change since the last look. */
                if (!look) at = server_ns(((XDamageNotifyEvent*)&event)->timestamp);
                look = 1;
            }
        }
        if (look) XDamageSubtract(display, damage, None, None);
    }
    write_shot(&at_map, shots, "map");
    write_shot(&at_later, shots, "200ms");
    grab_free(display, &g);
}

int main(int argc, char** argv) {
    const char* shots = NULL;
    int exec_only = 0;
    if (argc > 2 && strcmp(argv[1], "--pixels") == 0) {
        shots = argv[2];
        argv += 2;
        argc -= 2;
    } else if (argc > 1 && strcmp(argv[1], "--exec-only") == 0) {
        exec_only = 1;
        argv += 1;
        argc -= 1;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: launch [--pixels SHOTS | --exec-only] OUT PROGRAM [ARG...]\n");
        return 2;
    }
    if (exec_only) {
        FILE* out = fopen(argv[1], "w");
        if (!out) {
            perror(argv[1]);
            return 1;
        }
        fprintf(out, "exec %lld\n", now_ns());
        fclose(out);
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        return 127;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "launch: cannot open the display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    /* What the screen shows before the program runs (not timed). */
    XImage* before = NULL;
    if (shots) {
        XWindowAttributes r;
        XGetWindowAttributes(display, root, &r);
        before = XGetImage(display, root, 0, 0, (unsigned)r.width, (unsigned)r.height, AllPlanes, ZPixmap);
    }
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
        /* Dies with nobody to watch for after two minutes. */
        alarm(120);
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            long long at = now_ns();
            if (event.xmap.override_redirect || !counts(display, event.xmap.window)) continue;
            fprintf(out, "map %lld 0x%lx\n", at, (unsigned long)event.xmap.window);
            if (shots) watch_pixels(display, event.xmap.window, at, out, shots, before);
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
