// Deterministic inputs for the benchmarks: a WIN.INI, a word file and a mix of text and
// binary of any size, the same bytes on every machine so figures can be compared.
//
// The profile files put what the program looks up at the very end, so every lookup has
// to pass the whole file.  Names and values keep to what inih and git's config reader
// also accept (no backslashes or quotes, lines well under 200 characters), so all three
// readers get the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// A small linear congruential generator: fast, portable, and fixed by its seed.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state_ >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_;
};

inline constexpr const char* kVocabulary[] = {
    "le",      "la",     "maison",   "jardin",   "fenetre", "soleil", "chemin",  "pomme",
    "livre",   "ecole",  "riviere",  "montagne", "voiture", "chat",   "chien",   "oiseau",
    "table",   "chaise", "porte",    "ville",    "village", "pain",   "fromage", "vin",
    "bonjour", "merci",  "toujours", "jamais",   "demain",  "hier",   "nuit",    "jour",
};

inline void AppendWords(std::string& out, Lcg& rng, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        if (n) out += ' ';
        out += kVocabulary[rng.Below(std::size(kVocabulary))];
    }
}

// Filler sections ("[Section12]", "Key3=...") until the text is about `bytes` long,
// leaving `reserve` bytes for what the caller puts at the end.
inline void AppendFillerSections(std::string& out, Lcg& rng, size_t bytes, size_t reserve) {
    for (unsigned section = 1; out.size() + reserve < bytes; ++section) {
        out += "[Section" + std::to_string(section) + "]\r\n";
        for (unsigned key = 1; key <= 12 && out.size() + reserve < bytes; ++key) {
            out += "Key" + std::to_string(key) + "=";
            AppendWords(out, rng, 2 + rng.Below(8));
            out += "\r\n";
        }
        out += "\r\n";
    }
}

// A WIN.INI of about `bytes` bytes with the program's own section last.
inline std::string MakeWinIni(size_t bytes, int used = 7) {
    Lcg rng(1);
    std::string out = "[windows]\r\nload=\r\nrun=\r\nBeep=yes\r\n\r\n";
    std::string tail = "[KLW]\r\nstartup=1\r\nused=" + std::to_string(used) + "\r\n";
    AppendFillerSections(out, rng, bytes, tail.size());
    return out + tail;
}

// A word file of about `bytes` bytes: notes first, the "French" section with the 32
// entries the ring visits last.
inline std::string MakeWordFile(size_t bytes) {
    Lcg rng(2);
    std::string tail = "[French]\r\n";
    for (int key = 0; key < 32; ++key) {
        tail += std::to_string(key) + "=";
        AppendWords(tail, rng, 3);
        tail += "\r\n";
    }
    std::string out;
    AppendFillerSections(out, rng, bytes, tail.size());
    return out + tail;
}

// Compressible data like a program's files: runs of text, tables of little-endian
// numbers, and a little noise that does not compress at all.
inline std::string MakeMixedData(size_t bytes) {
    Lcg rng(3);
    std::string out;
    out.reserve(bytes + 4096);
    uint32_t counter = 0;
    while (out.size() < bytes) {
        switch (rng.Below(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:  // text
            AppendWords(out, rng, 20 + rng.Below(60));
            out += "\r\n";
            break;
        case 5:
        case 6:
        case 7:
        case 8:  // a table of records
            for (unsigned n = 0, rows = 8 + rng.Below(56); n < rows; ++n) {
                uint32_t fields[3] = {counter++, counter * 16u, 0xFFFF0000u | (n & 0xFF)};
                out.append(reinterpret_cast<const char*>(fields), sizeof fields);
            }
            break;
        default:  // noise
            for (unsigned n = 0, count = 64 + rng.Below(448); n < count; ++n)
                out += char(rng.Next() >> 24);
        }
    }
    out.resize(bytes);
    return out;
}

}  // namespace bench
