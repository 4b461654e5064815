/* io_floor DRIVE - the I/O a headless start of the program cannot do without, and nothing
 * else: WIN.INI read twice and the word file once, then a copy of WIN.INI replaced durably
 * (a temporary beside it, fdatasync, rename), as the first paint's store of the word number
 * must.  DRIVE is the drive's host folder; the copy is DRIVE/WINDOWS/FLOOR.INI. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static long ReadAll(const char* path, char* buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long n = read(fd, buffer, size);
    close(fd);
    return n;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char ini[4096], temp[4096], floor[4096], words[4096];
    snprintf(ini, sizeof ini, "%s/WINDOWS/WIN.INI", argv[1]);
    snprintf(words, sizeof words, "%s/KLW/words.dat", argv[1]);
    snprintf(floor, sizeof floor, "%s/WINDOWS/FLOOR.INI", argv[1]);
    snprintf(temp, sizeof temp, "%s/WINDOWS/FLOOR.INI.tmp", argv[1]);
    static char buffer[1 << 16];
    long n = ReadAll(ini, buffer, sizeof buffer);
    if (n < 0 || ReadAll(ini, buffer, sizeof buffer) < 0 ||
        ReadAll(words, buffer + n, sizeof buffer - (size_t)n) < 0)
        return 1;
    n = ReadAll(ini, buffer, sizeof buffer);
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, buffer, (size_t)n) != n || fdatasync(fd) != 0 || close(fd) != 0)
        return 1;
    return rename(temp, floor) == 0 ? 0 : 1;
}
