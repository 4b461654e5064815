// What every fuzz target shares: the entry point's name, a cursor that cuts one input into
// the few fields a target needs, and a private drive C: for the targets that touch files.
//
// A target is built twice from the same source: once as a libFuzzer program, where the
// entry must be LLVMFuzzerTestOneInput, and once into the replay test, which links every
// target into one binary and so needs a distinct name for each (WIN31_FUZZ_ENTRY).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#ifndef WIN31_FUZZ_ENTRY
#define WIN31_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif
#define WIN31_FUZZ_TARGET extern "C" int WIN31_FUZZ_ENTRY(const uint8_t* data, size_t size)

namespace win31::fuzz {

// A property the code under test broke: print why, then abort so that libFuzzer keeps the
// input and the replay test fails on it.
[[noreturn]] inline void Violated(const char* what, std::string_view detail = {}) {
    std::string line = std::string("fuzz property violated: ") + what;
    if (!detail.empty()) line.append(": ").append(detail);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::abort();
}

// Takes fields off the front of an input.  Strings end at a NUL byte (or the input's end),
// so hand-written seeds stay readable: "flags section\0key\0value\0rest of the file".
class InputCursor {
public:
    InputCursor(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    uint8_t Byte() {
        if (rest_.empty()) return 0;
        uint8_t b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::string_view String() {
        size_t end = rest_.find('\0');
        std::string_view field = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return field;
    }
    std::string_view Rest() {
        std::string_view all = rest_;
        rest_ = {};
        return all;
    }

private:
    std::string_view rest_;
};

// A temporary folder that lives as long as the process, removed at exit.  Under libFuzzer
// each worker is its own process, so each gets its own.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "win31-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) Violated("cannot make a scratch folder");
        // Canonical, so that prefix tests against it are not fooled by a symlinked TMPDIR.
        return std::filesystem::canonical(pattern);
    }();
    // Registered only once the path is built, so it runs before the path is destroyed.
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ec;
                                          std::filesystem::remove_all(folder, ec);
                                      }) == 0;
    (void)removedAtExit;
    return folder;
}

}  // namespace win31::fuzz
