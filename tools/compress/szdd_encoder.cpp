/*
 * Turns a byte span into a header followed by tokens, in groups of up to eight literals or
 * back-references behind one flag byte. The main loop looks up earlier positions with the same
 * three-byte hash, takes the longest match found there or else a single byte, and hands it to the
 * token writer. It then enters the bytes just covered into the hash chains. Lookup comes before
 * insertion, so a position never finds itself.
 */
#include "szdd_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lzexpand/szdd.h"

namespace win31::szdd {
namespace {

using lz::kMaxMatch;
using lz::kMinMatch;
using lz::kWindowSize;
using lz::kWindowStart;

// A match may reach back a whole window but one byte, so the bytes it reads were written
// by this file and not by the window's initial spaces.
constexpr size_t kMaxDistance = kWindowSize - 1;
constexpr unsigned kHashBits = 14;
// Long runs of one byte make long chains; past this many candidates the gain is nil.
constexpr int kMaxChain = 256;

uint32_t Hash(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

class Tokens {
public:
    explicit Tokens(std::vector<uint8_t>& out) : out_(out) {}
    void Literal(uint8_t c) {
        Begin();
        // A set bit marks a literal; a match leaves its bit at the zero that Begin wrote.
        out_[flagAt_] |= uint8_t(1u << bit_);
        out_.push_back(c);
        ++bit_;
    }
    void Match(size_t position, size_t distance, size_t length) {
        Begin();
        // Where the match starts in the expander's window, wrapped to its size. Position 3,
        // distance 3 and length 3 give 4,080 (0xFF0), stored as F0 F0: the low eight bits, then
        // the top four beside length - 3.
        unsigned from = unsigned(kWindowStart + position - distance) & (kWindowSize - 1);
        out_.push_back(uint8_t(from & 0xFF));
        out_.push_back(uint8_t(((from >> 4) & 0xF0) | (length - kMinMatch)));
        ++bit_;
    }

private:
    void Begin() {
        // bit_ starts at 8, so the first token opens a flag byte and empty input gets none.
        if (bit_ < 8) return;
        flagAt_ = out_.size();
        out_.push_back(0);
        bit_ = 0;
    }
    std::vector<uint8_t>& out_;
    size_t flagAt_ = 0;
    unsigned bit_ = 8;
};

}  // namespace

std::optional<std::vector<uint8_t>> Compress(std::span<const uint8_t> input, char missingChar) {
    if (input.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const size_t n = input.size();
    const uint8_t* data = input.data();

    std::vector<uint8_t> out(lz::kSzddMagic, lz::kSzddMagic + sizeof lz::kSzddMagic);
    out.push_back('A');
    out.push_back(uint8_t(missingChar));
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(uint32_t(n) >> shift));
    out.reserve(out.size() + n + n / 8 + 16);

    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::vector<int64_t> previous(kWindowSize, -1);  // by position modulo the window
    auto insert = [&](size_t at) {
        if (at + kMinMatch > n) return;
        uint32_t h = Hash(data + at);
        previous[at % kWindowSize] = head[h];
        head[h] = int64_t(at);
    };

    Tokens tokens(out);
    size_t i = 0;
    while (i < n) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= n) {
            const size_t limit = std::min<size_t>(kMaxMatch, n - i);
            int64_t candidate = head[Hash(data + i)];
            for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain) {
                size_t distance = i - size_t(candidate);
                // Old positions linger in head and previous; this stops the walk before a slot
                // since reused by a newer position is followed.
                if (distance > kMaxDistance) break;
                const uint8_t* c = data + candidate;
                // A longer match must agree at this byte too, so one comparison rules out most
                // losers.
                if (c[bestLength] == data[i + bestLength] || bestLength == 0) {
                    size_t length = 0;
                    while (length < limit && c[length] == data[i + length]) ++length;
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = distance;
                        if (length == limit) break;
                    }
                }
                candidate = previous[size_t(candidate) % kWindowSize];
            }
        }
        if (bestLength >= kMinMatch) {
            tokens.Match(i, bestDistance, bestLength);
            // Positions inside the match are entered as well, so that later matches can start
            // there.
            for (size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            tokens.Literal(data[i]);
            insert(i);
            ++i;
        }
    }
    return out;
}

}  // namespace win31::szdd
