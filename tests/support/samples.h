// Sample contents for the compression tests: noise that does not compress, and text that does.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace samples {

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

inline std::string Repetitive(size_t n) {
    std::string s;
    for (int line = 0; s.size() < n; ++line)
        s += "Mot du jour " + std::to_string(line % 97) + " : le chat\r\n";
    s.resize(n);
    return s;
}

}  // namespace samples
