/* file_floor - the least I/O a task on a file can do, for the program's figures to be held
 * against.
 *
 *   file_floor start DRIVE      a start: WIN.INI and words.dat each read whole once, then
 *                               WIN.INI replaced durably (as the first paint's store must)
 *   file_floor replace FILE N   N times: FILE read whole, then replaced durably
 *   file_floor read FILE N      N times: FILE read whole
 *
 * "Replaced durably" is a temporary beside the file, written, flushed with fdatasync and
 * renamed over it; the bytes written are the bytes read, so the file never changes.  Each
 * read takes its size from fstat and loops until it has it, into one buffer kept across
 * rounds. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* buffer;
static size_t capacity;

static long ReadWhole(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    size_t size = (size_t)st.st_size;
    if (size > capacity) {
        free(buffer);
        buffer = malloc(size ? size : 1);
        capacity = buffer ? size : 0;
        if (!buffer) return -1;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    return (long)got;
}

static int ReplaceWith(const char* path, long size) {
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.floor.tmp", path);
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    for (long done = 0; done < size;) {
        ssize_t n = write(fd, buffer + done, (size_t)(size - done));
        if (n <= 0) return -1;
        done += n;
    }
    if (fdatasync(fd) != 0 || close(fd) != 0) return -1;
    return rename(temp, path);
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "start") == 0) {
        char ini[4096], words[4096];
        snprintf(ini, sizeof ini, "%s/WINDOWS/WIN.INI", argv[2]);
        snprintf(words, sizeof words, "%s/KLW/words.dat", argv[2]);
        if (ReadWhole(words) < 0) return 1;
        long n = ReadWhole(ini);
        return n >= 0 && ReplaceWith(ini, n) == 0 ? 0 : 1;
    }
    if (argc == 4 && (strcmp(argv[1], "replace") == 0 || strcmp(argv[1], "read") == 0)) {
        int replace = argv[1][1] == 'e' && argv[1][2] == 'p';
        for (long i = atol(argv[3]); i > 0; --i) {
            long n = ReadWhole(argv[2]);
            if (n < 0 || (replace && ReplaceWith(argv[2], n) != 0)) return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: file_floor start DRIVE | replace FILE N | read FILE N\n");
    return 2;
}
