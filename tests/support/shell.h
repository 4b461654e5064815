// Runs a shell command for the tests that drive a terminal through tmux, and gives back what
// it wrote to standard output.
#pragma once

#include <cstdio>
#include <string>

namespace testshell {

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

}  // namespace testshell
