/* A diagnostic only, never linked into anything shipped: preloaded into one timed run of
 * klw.exe so the report can show how much of its start-up is spent waiting for the disk. */
int fsync(int fd) {
    (void)fd;
    return 0;
}
int fdatasync(int fd) {
    (void)fd;
    return 0;
}
