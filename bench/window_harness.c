/* window_harness - how fast and how light a program's first window is.
 *
 *   window_harness [--idle SECONDS] -- PROGRAM ARGS...
 *
 * Watches the X server of $DISPLAY (with no window manager, so top-level windows are the
 * root window's children), forks and execs PROGRAM, and times from the fork to the first
 * MapNotify of a new top-level window, and to the first moment that window's content is
 * not one colour.  Then it reads the child's peak resident set and its threads, counts its
 * voluntary context switches over SECONDS idle seconds (0: not counted), ends it with
 * SIGTERM and prints one JSON object:
 *   {"map_ms":..,"drawn_ms":..,"rss_kib":..,"threads":..,"wakeups":..}
 * Exit status 1 when no window was drawn within 10 s. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static long TaskField(const char* path, const char* key) {
    char line[256];
    FILE* f = fopen(path, "r");
    long value = -1;
    if (!f) return -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, strlen(key)) == 0) value = strtol(line + strlen(key), NULL, 10);
    fclose(f);
    return value;
}

static long ProcField(pid_t pid, const char* key) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    return TaskField(path, key);
}

/* A field of /proc/PID/status summed over every thread of the process: a wake-up of any
 * thread (a helper SDL or a bridge starts, say) counts, not only the main thread's. */
static long EveryThread(pid_t pid, const char* key) {
    char path[320];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (!tasks) return -1;
    long sum = 0;
    int found = 0;
    for (struct dirent* e; (e = readdir(tasks));) {
        if (e->d_name[0] == '.') continue;
        snprintf(path, sizeof path, "/proc/%d/task/%s/status", (int)pid, e->d_name);
        long v = TaskField(path, key);
        if (v >= 0) sum += v, found = 1;
    }
    closedir(tasks);
    return found ? sum : -1;
}

/* Content that is not one colour: the window has been drawn, not only cleared. */
static int Drawn(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 2 || a.height < 2)
        return 0;
    XImage* image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes,
                              ZPixmap);
    if (!image) return 0;
    unsigned long first = XGetPixel(image, 0, 0);
    int varied = 0;
    for (int y = 0; y < a.height && !varied; y += 1)
        for (int x = 0; x < a.width; x += 1)
            if (XGetPixel(image, x, y) != first) {
                varied = 1;
                break;
            }
    XDestroyImage(image);
    return varied;
}

static int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv) {
    int idle = 0, k = 1;
    for (; k < argc && strcmp(argv[k], "--") != 0; ++k)
        if (strcmp(argv[k], "--idle") == 0 && k + 1 < argc) idle = atoi(argv[++k]);
    if (k + 1 >= argc) {
        fprintf(stderr, "usage: window_harness [--idle SECONDS] -- PROGRAM ARGS...\n");
        return 2;
    }
    char** command = argv + k + 1;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "window_harness: no X display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    double start = Now();
    pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    double mapped = -1, drawn = -1;
    Window window = 0;
    while (Now() - start < 10000 && drawn < 0) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            /* A program may map a window and replace it by another: the last one counts. */
            if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect) {
                window = e.xmap.window;
                if (mapped < 0) mapped = Now() - start;
            }
        }
        if (window && Drawn(d, window)) {
            drawn = Now() - start;
            break;
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, window ? 1 : 5);
    }
    long rss = -1, threads = -1, wakeups = -1;
    if (drawn >= 0) {
        usleep(300000); /* past the start-up's last work */
        threads = ProcField(child, "Threads:");
        if (idle > 0) {
            long before = EveryThread(child, "voluntary_ctxt_switches:");
            sleep((unsigned)idle);
            wakeups = EveryThread(child, "voluntary_ctxt_switches:") - before;
        }
        rss = ProcField(child, "VmHWM:");
    }
    kill(child, SIGTERM);
    int status;
    waitpid(child, &status, 0);
    printf("{\"map_ms\":%.2f,\"drawn_ms\":%.2f,\"rss_kib\":%ld,\"threads\":%ld,\"wakeups\":%ld}\n",
           mapped, drawn, rss, threads, wakeups);
    XCloseDisplay(d);
    return drawn >= 0 ? 0 : 1;
}
