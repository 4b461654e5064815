// Every saved fuzz input, replayed through its target: the seeds in fuzz/corpus/<target>/,
// the seeds that fuzz/<target>.seeds lists from elsewhere in the tree (test data kept once),
// and the inputs that once crashed a target or broke a property in fuzz/regressions/.
// A target aborts on a broken property, so a failing input fails its own test process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define WIN31_FUZZ_REPLAY(name) extern "C" int win31_fuzz_##name(const uint8_t*, size_t);
#include "fuzz_replay_entries.inc"
#undef WIN31_FUZZ_REPLAY

namespace {

namespace fs = std::filesystem;
using Entry = int (*)(const uint8_t*, size_t);

struct SavedInput {
    std::string target;
    Entry entry;
    fs::path file;
    std::string kind;  // "corpus" or "regressions"
};

// The files a seed list names, one a line from the top of the tree; blank lines and lines
// starting with '#' are skipped.  A listed file that has gone is kept, so that its test
// fails rather than the input silently dropping out of the replay.
std::vector<fs::path> ListedSeeds(const fs::path& list) {
    std::vector<fs::path> files;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        files.push_back(fs::path(FUZZ_TOP) / line);
    }
    return files;
}

// Names the file in test listings rather than dumping the struct's bytes.
void PrintTo(const SavedInput& input, std::ostream* out) { *out << input.file.string(); }

std::vector<SavedInput> AllSavedInputs() {
    static const std::pair<const char*, Entry> kTargets[] = {
#define WIN31_FUZZ_REPLAY(name) {#name, win31_fuzz_##name},
#include "fuzz_replay_entries.inc"
#undef WIN31_FUZZ_REPLAY
    };
    std::vector<SavedInput> inputs;
    for (const auto& [target, entry] : kTargets) {
        for (const char* kind : {"corpus", "regressions"}) {
            fs::path folder = fs::path(FUZZ_INPUTS) / kind / target;
            std::error_code ec;
            for (const auto& file : fs::directory_iterator(folder, ec))
                if (file.is_regular_file()) inputs.push_back({target, entry, file.path(), kind});
        }
        for (const fs::path& file :
             ListedSeeds(fs::path(FUZZ_INPUTS) / (std::string(target) + ".seeds")))
            inputs.push_back({target, entry, file, "corpus"});
    }
    std::ranges::sort(inputs, {}, [](const SavedInput& i) { return i.file; });
    return inputs;
}

std::string TestName(const testing::TestParamInfo<SavedInput>& info) {
    std::string name = info.param.target + "_" + info.param.kind + "_" +
                       info.param.file.filename().string();
    std::ranges::replace_if(
        name, [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

class SavedFuzzInput : public testing::TestWithParam<SavedInput> {};

TEST_P(SavedFuzzInput, RunsWithoutCrashOrBrokenProperty) {
    std::ifstream in(GetParam().file, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().file;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // An exact-size heap copy, as libFuzzer hands it, so reading one byte past the input
    // is caught by the address sanitizer.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::ranges::copy(bytes, copy.get());
    EXPECT_EQ(GetParam().entry(copy.get(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedFuzzInput, testing::ValuesIn(AllSavedInputs()), TestName);

}  // namespace
