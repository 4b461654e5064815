/* tty_first_frame: how long a program takes to put its first screen on a raw pty, and how
 * many bytes that screen costs.  No terminal emulator sits in between: the harness is the
 * pty's master, so what is measured is the program's start and its output, nothing else.
 *
 *   bench_tty_first_frame [-r RUNS] [-s COLSxROWS] -- MARKER [-C DIR] [NAME=VALUE...] ARGV...
 *                                                 [-- MARKER ... ]
 *
 * Each command's clock runs from just before fork to the read that completes MARKER in the
 * program's output once escape sequences and control bytes are taken out; then the harness
 * reads until the output has been quiet for 100 ms, to count the bytes of the whole first
 * frame, and ends the program with SIGTERM.  The commands alternate, RUNS times each.  One
 * line per command: name, median, min and max in ms, the median byte count, and the median
 * processor time of the whole run (user + system, its end included), which a busy machine
 * disturbs less than the clock.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxCommands = 8, kMaxRuns = 1000, kQuietMs = 100, kTimeoutMs = 5000 };

struct command {
    const char *marker, *dir;
    char **env; /* NAME=VALUE words, up to argv */
    int envCount;
    char **argv; /* NULL-terminated in place of the next "--" */
    double ms[kMaxRuns], cpu[kMaxRuns];
    long bytes[kMaxRuns];
};

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The visible text: CSI and OSC sequences, two-byte escapes and control bytes dropped. */
struct filter {
    int state; /* 0 text, 1 after ESC, 2 in CSI, 3 in OSC, 4 one byte after ESC ( */
    char text[1 << 16];
    size_t length;
};

static void filter_feed(struct filter *f, const char *bytes, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        unsigned char c = (unsigned char)bytes[k];
        switch (f->state) {
        case 0:
            if (c == 27) f->state = 1;
            else if (c >= 32 && f->length + 1 < sizeof f->text) f->text[f->length++] = (char)c;
            break;
        case 1: f->state = c == '[' ? 2 : c == ']' ? 3 : (c == '(' || c == ')') ? 4 : 0; break;
        case 2:
            if (c >= 0x40 && c <= 0x7E) f->state = 0;
            break;
        case 3:
            if (c == 7 || c == 27) f->state = 0;
            break;
        default: f->state = 0; break;
        }
    }
    f->text[f->length] = 0;
}

static int compare(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static int compare_long(const void *a, const void *b) {
    long x = *(const long *)a, y = *(const long *)b;
    return x < y ? -1 : x > y;
}

static double cpu_ms(const struct rusage *u) {
    return (double)(u->ru_utime.tv_sec + u->ru_stime.tv_sec) * 1e3 +
           (double)(u->ru_utime.tv_usec + u->ru_stime.tv_usec) / 1e3;
}

static int run_once(struct command *c, struct winsize size, double *ms, long *bytes, double *cpu) {
    int master;
    double start = now_ms();
    pid_t pid = forkpty(&master, NULL, NULL, &size);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (c->dir && chdir(c->dir) != 0) _exit(126);
        for (int k = 0; k < c->envCount; ++k) putenv(c->env[k]);
        execvp(c->argv[0], c->argv);
        _exit(127);
    }
    static struct filter f;
    f.state = 0, f.length = 0;
    long total = 0;
    double seen = -1;
    char buffer[65536];
    for (;;) {
        double left = seen < 0 ? kTimeoutMs - (now_ms() - start) : kQuietMs;
        if (left <= 0) break;
        struct pollfd p = {master, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        total += n;
        if (seen < 0) {
            filter_feed(&f, buffer, (size_t)n);
            if (strstr(f.text, c->marker)) seen = now_ms() - start;
        }
    }
    kill(pid, SIGTERM);
    struct rusage usage = {0};
    /* A program may wait for its terminal to drain before it ends. */
    for (int k = 0; k < 50; ++k) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buffer, sizeof buffer) > 0) continue;
        if (wait4(pid, NULL, WNOHANG, &usage) == pid) goto done;
    }
    kill(pid, SIGKILL);
    wait4(pid, NULL, 0, &usage);
done:
    *cpu = cpu_ms(&usage);
    close(master);
    if (seen < 0) return -1;
    *ms = seen;
    *bytes = total;
    return 0;
}

int main(int argc, char **argv) {
    int runs = 21;
    struct winsize size = {40, 100, 0, 0};
    int k = 1;
    for (; k < argc && strcmp(argv[k], "--") != 0; ++k) {
        if (!strcmp(argv[k], "-r") && k + 1 < argc) runs = atoi(argv[++k]);
        else if (!strcmp(argv[k], "-s") && k + 1 < argc) {
            unsigned cols = 0, rows = 0;
            if (sscanf(argv[++k], "%ux%u", &cols, &rows) != 2) return 2;
            size.ws_col = (unsigned short)cols, size.ws_row = (unsigned short)rows;
        } else {
            fprintf(stderr, "usage: see the comment at the top of tty_first_frame.c\n");
            return 2;
        }
    }
    if (runs < 1 || runs > kMaxRuns) return 2;
    static struct command commands[kMaxCommands];
    int count = 0;
    while (k < argc && !strcmp(argv[k], "--") && count < kMaxCommands) {
        argv[k++] = NULL;
        if (k >= argc) break;
        struct command *c = &commands[count++];
        c->marker = argv[k++];
        if (k + 1 < argc && !strcmp(argv[k], "-C")) c->dir = argv[k + 1], k += 2;
        c->env = &argv[k];
        while (k < argc && strchr(argv[k], '=') && argv[k][0] != '-') ++k, ++c->envCount;
        c->argv = &argv[k];
        while (k < argc && strcmp(argv[k], "--") != 0) ++k;
        if (c->argv[0] == NULL || c->argv == &argv[k]) return 2;
    }
    if (k < argc) argv[k] = NULL;
    if (count == 0) return 2;
    signal(SIGPIPE, SIG_IGN);
    for (int run = 0; run < runs; ++run)
        for (int n = 0; n < count; ++n)
            if (run_once(&commands[n], size, &commands[n].ms[run], &commands[n].bytes[run],
                         &commands[n].cpu[run]) != 0) {
                fprintf(stderr, "tty_first_frame: %s showed no \"%s\"\n", commands[n].argv[0],
                        commands[n].marker);
                return 1;
            }
    for (int n = 0; n < count; ++n) {
        struct command *c = &commands[n];
        qsort(c->ms, (size_t)runs, sizeof c->ms[0], compare);
        qsort(c->bytes, (size_t)runs, sizeof c->bytes[0], compare_long);
        qsort(c->cpu, (size_t)runs, sizeof c->cpu[0], compare);
        const char *name = strrchr(c->argv[0], '/');
        printf("%-24s median %.2f ms  min %.2f  max %.2f  bytes %ld  cpu %.2f ms\n",
               name ? name + 1 : c->argv[0], c->ms[runs / 2], c->ms[0], c->ms[runs - 1],
               c->bytes[runs / 2], c->cpu[runs / 2]);
    }
    return 0;
}
