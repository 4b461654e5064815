/* The floor of a launcher's steady state, for comparing `klw --print` with: it stats the
 * shipped files and the installed copies, opens the installed klw.exe once, checks it by
 * the trust rule (the file and every folder up to "/" owned by us or root, writable by
 * nobody else; a sticky folder's others-write allowed) and starts it from that descriptor
 * in the text display, replacing itself.  No install record, no lock, no login entry.
 *
 *   floor_launcher DRIVE_C SHIPPED_DIR...
 * The shipped klw.exe, words.dat, klw.hlp and ctl3dv2.dll are each taken from the first
 * SHIPPED_DIR that has it (a package's lib/ and share/ folders); DRIVE_C has KLW/ installed
 * and the library in WINDOWS/SYSTEM. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

static int trusted(const struct stat *st, int folder) {
    uid_t me = geteuid();
    if (st->st_uid != 0 && st->st_uid != me) return 0;
    if (folder && (st->st_mode & S_ISVTX)) return 1;
    return (st->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int main(int argc, char **argv) {
    static const char *names[] = {"klw.exe", "words.dat", "klw.hlp", "ctl3dv2.dll"};
    char path[PATH_MAX];
    struct stat st;
    if (argc < 3) {
        fprintf(stderr, "usage: floor_launcher DRIVE_C SHIPPED_DIR...\n");
        return 2;
    }
    for (int k = 0; k < 4; ++k) {
        int found = 0;
        for (int d = 2; d < argc && !found; ++d) {
            snprintf(path, sizeof path, "%s/%s", argv[d], names[k]);
            found = stat(path, &st) == 0;
        }
        if (!found) return 1;
        snprintf(path, sizeof path, "%s/%s/%s", argv[1], k == 3 ? "WINDOWS/SYSTEM" : "KLW",
                 names[k]);
        if (stat(path, &st) != 0) return 1;
    }
    snprintf(path, sizeof path, "%s/KLW", argv[1]);
    if (chdir(path) != 0) return 1;
    int fd = open("klw.exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted(&st, 0)) return 1;
    char real[PATH_MAX], link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, real, sizeof real - 1);
    if (n <= 0) return 1;
    real[n] = '\0';
    for (char *slash = strrchr(real, '/'); slash; slash = strrchr(real, '/')) {
        if (slash == real) slash[1] = '\0';
        else *slash = '\0';
        if (lstat(real, &st) != 0 || !S_ISDIR(st.st_mode) || !trusted(&st, 1)) return 1;
        if (strcmp(real, "/") == 0) break;
    }
    setenv("WIN31_DISPLAY", "text", 1);
    char *args[] = {"klw.exe", NULL};
    fexecve(fd, args, environ);
    return 1;
}
