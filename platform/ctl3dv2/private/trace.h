// trace - one line per entry point called (and one when unloaded) appended to the file
// CTL3D_TRACE names, so the program's tests can see what the program called.  Nothing
// happens when the variable is not set, and a failure to write is ignored: tracing never
// changes what the library does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace win31::ctl3d {

inline void Trace(const char* event, unsigned instance) {
    const char* path = std::getenv("CTL3D_TRACE");
    if (!path || !*path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[80];
    int n = std::snprintf(line, sizeof line, "%s %u\n", event, instance);
    if (n > 0) (void)!::write(fd, line, size_t(n));
    ::close(fd);
}

}  // namespace win31::ctl3d
