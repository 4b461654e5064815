// SHA-256 (FIPS 180-4), with the processor's SHA instructions where it has them: a first
// installation hashes the whole program, several megabytes, and the portable rounds run
// at a few hundred MB/s.
#include "sha256.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace klw {

namespace {

// Block reads these constants one at a time and ShaNiBlocks four at a time with an unaligned load,
// so they must stay contiguous and in round order.
constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes exactly 64 bytes at p into h; padding is the caller's business, done in Hex.
void Block(std::array<uint32_t, 8>& h, const unsigned char* p) {
    uint32_t w[64];
    // Words are read big-endian whatever the host's byte order: the bytes 61 62 63 80 become
    // 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(p[4 * t]) << 24 | uint32_t(p[4 * t + 1]) << 16 |
               uint32_t(p[4 * t + 2]) << 8 | uint32_t(p[4 * t + 3]);
    // Each later word needs only earlier ones: w[16] comes from w[0], w[1], w[9] and w[14]. Sums
    // wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                      kRound[size_t(t)] + w[t];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten, and a comes last because b still needs its old value.
        k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // The block's result is added to the state it started from, so h carries the chain from one
    // block to the next.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

using Blocks = void (*)(std::array<uint32_t, 8>&, const unsigned char*, size_t);

// A count of 0 leaves h untouched, which Hex relies on for input shorter than 64 bytes.
void PortableBlocks(std::array<uint32_t, 8>& h, const unsigned char* p, size_t count) {
    for (size_t n = 0; n < count; ++n) Block(h, p + 64 * n);
}

#if defined(__x86_64__)
// The state lives in two registers as the instructions want it, ABEF and CDGH; each group
// of four rounds takes four schedule words, the later ones made from the four groups before.
__attribute__((target("sha,ssse3,sse4.1"))) void ShaNiBlocks(std::array<uint32_t, 8>& h,
                                                             const unsigned char* p, size_t count) {
    // Reverses the bytes inside each 32-bit lane, the vector form of Block's big-endian load.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
    __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
    abcd = _mm_shuffle_epi32(abcd, 0xB1);  // CDAB
    efgh = _mm_shuffle_epi32(efgh, 0x1B);  // HGFE
    // Takes A and B from the upper half of the state and E and F from the lower; the blend below
    // gathers C, D, G and H.
    __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);
    for (size_t n = 0; n < count; ++n, p += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[4];
        // w is a ring of the last four groups: at g = 4, w[0] holds words 0 to 3 and w[3] words 12
        // to 15, and the new words 16 to 19 replace w[0].
        for (int g = 0; g < 16; ++g) {
            __m128i words;
            if (g < 4) {
                words = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
            } else {
                words = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                // Adds the words seven places back: at g = 4 the shift by one lane picks words 9
                // to 12 out of w[2] and w[3].
                words = _mm_add_epi32(words, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
                words = _mm_sha256msg2_epu32(words, w[(g + 3) & 3]);
            }
            w[g & 3] = words;
            __m128i sum = _mm_add_epi32(
                words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[size_t(4 * g)])));
            // Each instruction does two rounds and returns the new ABEF, while the old ABEF serves
            // as the new CDGH. So the two variables swap roles here and swap back on the next
            // line, which uses the upper two sums.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sum, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the packing done before the loop, so that h is again a to h in memory order and
    // either block function can continue from it.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), _mm_alignr_epi8(dchg, feba, 8));
}

// Leaf 1 reports SSSE3 and SSE4.1, leaf 7 the SHA extensions. The first two answers are saved
// because the second query overwrites c.
bool HasShaInstructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}
#endif

Blocks BestBlocks() {
#if defined(__x86_64__)
    // The processor is asked once, on the first call; initialising a local static is thread-safe.
    static const Blocks best = HasShaInstructions() ? ShaNiBlocks : PortableBlocks;
    return best;
#else
    return PortableBlocks;
#endif
}

std::string Hex(std::string_view data, Blocks blocks) {
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t whole = data.size() / 64;
    blocks(h, bytes, whole);
    whole *= 64;

    unsigned char tail[128] = {};
    size_t rest = data.size() - whole;
    for (size_t k = 0; k < rest; ++k) tail[k] = bytes[whole + k];
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes after the rest: 55 left over still fit one
    // block, 56 need two.
    size_t tailSize = rest + 9 <= 64 ? 64 : 128;
    uint64_t bits = uint64_t(data.size()) * 8;
    // The bit length goes big-endian into the last eight bytes: for three bytes of input it is 24,
    // so the final byte is 0x18.
    for (int k = 0; k < 8; ++k) tail[tailSize - 1 - size_t(k)] = (unsigned char)(bits >> (8 * k));
    blocks(h, tail, tailSize / 64);

    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Highest digit first, with leading zeros kept, so eight words give 64 digits.
    for (uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4) out += hex[(word >> shift) & 15];
    return out;
}

}  // namespace

std::string Sha256Hex(std::string_view data) { return Hex(data, BestBlocks()); }

std::string Sha256HexPortable(std::string_view data) { return Hex(data, PortableBlocks); }

}  // namespace klw
