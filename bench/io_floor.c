/* io_floor DRIVE - the I/O a headless start of the program cannot do without, and nothing
 * else: WIN.INI read twice and the word file once, then a copy of WIN.INI replaced durably
 * (a temporary beside it, fdatasync, rename), as the first paint's store of the word number
 * must.  DRIVE is the drive's host folder; the copy is DRIVE/WINDOWS/FLOOR.INI.
 *
 * io_floor --read FILE [TIMES]     FILE read whole TIMES times (1 when not given)
 * io_floor --replace FILE [TIMES]  FILE read whole and replaced durably by a copy of itself,
 *                                  TIMES times: what one changed profile value costs at least
 *
 * Files of any size are read whole, their size taken from fstat, into one buffer kept for
 * the whole run. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* buffer;
static size_t capacity;

/* The file's bytes, at `offset` in the buffer; -1 on failure. */
static long ReadAll(const char* path, size_t offset) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    size_t size = (size_t)st.st_size;
    if (offset + size + 1 > capacity) {
        capacity = offset + size + 1;
        buffer = realloc(buffer, capacity);
        if (!buffer) return -1;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + offset + got, size - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    return (long)got;
}

static int WriteDurably(const char* temp, const char* target, size_t size) {
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, buffer + done, size - done);
        if (n <= 0) {
            close(fd);
            return 1;
        }
        done += (size_t)n;
    }
    if (fdatasync(fd) != 0 || close(fd) != 0) return 1;
    return rename(temp, target) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 3 && (strcmp(argv[1], "--read") == 0 || strcmp(argv[1], "--replace") == 0)) {
        const int replace = strcmp(argv[1], "--replace") == 0;
        const long times = argc >= 4 ? atol(argv[3]) : 1;
        char temp[4096];
        snprintf(temp, sizeof temp, "%s.floor.tmp", argv[2]);
        for (long t = 0; t < times; ++t) {
            long n = ReadAll(argv[2], 0);
            if (n < 0) return 1;
            if (replace && WriteDurably(temp, argv[2], (size_t)n) != 0) return 1;
        }
        return 0;
    }
    if (argc != 2) return 2;
    char ini[4096], temp[4096], floor[4096], words[4096];
    snprintf(ini, sizeof ini, "%s/WINDOWS/WIN.INI", argv[1]);
    snprintf(words, sizeof words, "%s/KLW/words.dat", argv[1]);
    snprintf(floor, sizeof floor, "%s/WINDOWS/FLOOR.INI", argv[1]);
    snprintf(temp, sizeof temp, "%s/WINDOWS/FLOOR.INI.tmp", argv[1]);
    long n = ReadAll(ini, 0);
    if (n < 0 || ReadAll(ini, 0) < 0 || ReadAll(words, (size_t)n) < 0) return 1;
    n = ReadAll(ini, 0);
    if (n < 0) return 1;
    return WriteDurably(temp, floor, (size_t)n);
}
