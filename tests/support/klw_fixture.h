// A drive with the program installed as the launcher leaves it after the first start:
// C:\KLW with a word file, the 3-D library already in the system directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lw.h"
#include "world.h"

namespace klwtest {

// Every entry names its own key, so a test sees which key was asked for.
inline std::string NumberedWordFile(int from = -40, int to = 110) {
    std::string s = "; test words\r\n[French]\r\n";
    for (int k = from; k <= to; ++k) s += std::to_string(k) + "=W" + std::to_string(k) + "\r\n";
    return s;
}

// The automation script names a control by its number.
inline std::string Click(int id) { return "click " + std::to_string(id) + "\n"; }

class KlwTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Write("KLW/words.dat", NumberedWordFile());
        std::filesystem::copy_file(CTL3D_DLL, world.Path("WINDOWS/SYSTEM/ctl3dv2.dll"));
    }
    testworld::RunResult Run(const std::string& script) { return world.Run(KLW_EXE, script); }
    testworld::RunResult Run(const std::string& script, const testworld::DriveWorld::Options& o) {
        return world.Run(KLW_EXE, script, o);
    }
    // Text of the word box in the n-th dump.
    static std::string Shown(const testworld::RunResult& r, size_t dump) {
        return r.Control(dump, IDC_WORDBOX)["text"].s;
    }
    static std::vector<std::string> Captions(const testworld::RunResult& r) {
        std::vector<std::string> c;
        for (auto* e : r.Of("caption")) c.push_back((*e)["text"].s);
        return c;
    }
    std::string Used() { return world.Ini("KLW", "used").value_or("<absent>"); }
    std::string Startup() { return world.Ini("KLW", "startup").value_or("<absent>"); }
    std::string RunLine() { return world.Ini("windows", "run").value_or("<absent>"); }

    testworld::DriveWorld world;
};

}  // namespace klwtest
