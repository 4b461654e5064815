// szdd - the SZDD compressed format, and the copy that expands it on the way.
//
// Layout: the 8-byte magic "SZDD" 88 F0 27 33, the mode 'A', the last character of the
// name the compressor dropped, the expanded length (32 bits, little endian), then LZSS
// groups: a flag byte whose bits, lowest first, tell a literal byte (1) from a 2-byte
// match (0).  A match is a 12-bit position in a 4,096-byte window that starts out as
// spaces and is first written at 4,096 - 16, and a length of 3 to 18.
//
// All I/O goes through Streams, so the copy runs from and to memory as well as files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace win31::lz {

inline constexpr uint8_t kSzddMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
inline constexpr size_t kSzddHeaderSize = 14;
inline constexpr unsigned kWindowSize = 4096;
inline constexpr unsigned kWindowStart = kWindowSize - 16;
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 18;

struct Streams {
    // Fills as much of the buffer as it can: the count read, 0 at the end, -1 on an error.
    std::function<ptrdiff_t(std::span<uint8_t>)> read;
    // Takes every byte or returns false (a full disk, a broken device).
    std::function<bool(std::span<const uint8_t>)> write;
};

enum class CopyStatus {
    Ok,
    ReadFailed,   // the source could not be read
    WriteFailed,  // the destination did not take every byte
    Damaged,      // compressed data that ends early or runs past its stated length
    UnknownMode,  // SZDD magic with a mode other than 'A'
    TooLarge,     // more than a LONG can report
};

struct CopyResult {
    CopyStatus status = CopyStatus::Ok;
    uint64_t written = 0;  // bytes handed to write, also when the copy failed
};

// Copies everything read to write, expanding an SZDD stream.  A stream is expanded to
// exactly the length its header states: data left over after it is ignored, data that
// ends before it (or a match that would pass it) is Damaged.  Memory use is a few fixed
// buffers whatever the header claims.
CopyResult ExpandOrCopy(const Streams& io);

}  // namespace win31::lz
