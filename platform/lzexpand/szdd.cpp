/*
 * Copies a byte stream to its destination, expanding it when its first bytes carry the SZDD magic.
 * ExpandOrCopy pulls the header through Input, then hands the same Input on, so neither path reads
 * the source twice. CopyPlain must send those header bytes first, since Input no longer holds
 * them; Expand decodes from the byte after the header into Output. Input and Output keep
 * references to the caller's Streams, which must outlive them.
 */
#include "lzexpand/szdd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace win31::lz {
namespace {

constexpr size_t kBufferSize = 1 << 16;
// LZCopy reports the size in a LONG; anything longer cannot be told apart from an error.
constexpr uint64_t kLargestCopy = std::numeric_limits<int32_t>::max();

// Buffered input; Next() is the decoder's one call per byte, so the refill stays out of
// line and the common path is a compare and a load.
class Input {
public:
    explicit Input(const Streams& io) : io_(io), buffer_(kBufferSize) {}

    // Gives -1 both at the end and on a read error; failed() tells the two apart.
    int Next() {
        if (pos_ == end_ && !Refill()) return -1;
        return buffer_[pos_++];
    }
    bool failed() const { return failed_; }

    // Everything still buffered, handed over as it is (for the plain copy).
    std::span<const uint8_t> TakeBuffered() {
        // The span points into the buffer, so it must be used before the next Refill overwrites
        // it.
        std::span<const uint8_t> rest(buffer_.data() + pos_, end_ - pos_);
        pos_ = end_;
        return rest;
    }
    // Call only once the buffer is used up, as it refills from the start. An end or an error is
    // remembered and read is not called again.
    bool Refill() {
        if (failed_ || ended_) return false;
        ptrdiff_t got = io_.read(std::span(buffer_));
        if (got < 0 || size_t(got) > buffer_.size()) {
            failed_ = true;
            return false;
        }
        if (got == 0) {
            ended_ = true;
            return false;
        }
        pos_ = 0;
        end_ = size_t(got);
        return true;
    }

private:
    const Streams& io_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
    bool failed_ = false, ended_ = false;
};

class Output {
public:
    explicit Output(const Streams& io) : io_(io), buffer_(kBufferSize) {}

    // Room for one whole match without a check per byte.
    bool Reserve() { return fill_ + kMaxMatch <= buffer_.size() || Flush(); }
    // Unchecked: a Reserve must come first, and covers at most kMaxMatch bytes.
    void Put(uint8_t c) { buffer_[fill_++] = c; }
    bool Flush() {
        if (fill_ == 0) return true;
        bool ok = io_.write(std::span<const uint8_t>(buffer_.data(), fill_));
        // Counted and dropped even when write fails, so a later Flush does not send the same bytes
        // again.
        written_ += fill_;
        fill_ = 0;
        return ok;
    }
    uint64_t written() const { return written_ + fill_; }

private:
    const Streams& io_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    uint64_t written_ = 0;
};

CopyStatus ReadFailure(const Input& in) {
    return in.failed() ? CopyStatus::ReadFailed : CopyStatus::Damaged;
}

CopyResult Expand(Input& in, const Streams& io, uint32_t length) {
    if (length > kLargestCopy) return {CopyStatus::TooLarge, 0};
    Output out(io);
    std::array<uint8_t, kWindowSize> window;
    window.fill(' ');
    unsigned pos = kWindowStart;
    uint32_t remaining = length;
    constexpr unsigned kMask = kWindowSize - 1;

    auto fail = [&](CopyStatus status) {
        // What was decoded before the failure still goes out; the first failure is the one
        // reported.
        out.Flush();
        return CopyResult{status, out.written()};
    };

    while (remaining > 0) {
        int flags = in.Next();
        if (flags < 0) return fail(ReadFailure(in));
        // The length may run out inside a group; its unused flag bits are then ignored.
        for (int bit = 0; bit < 8 && remaining > 0; ++bit, flags >>= 1) {
            if (!out.Reserve()) return fail(CopyStatus::WriteFailed);
            if (flags & 1) {
                int c = in.Next();
                if (c < 0) return fail(ReadFailure(in));
                window[pos] = uint8_t(c);
                pos = (pos + 1) & kMask;
                out.Put(uint8_t(c));
                --remaining;
                continue;
            }
            int lo = in.Next();
            int hi = lo < 0 ? -1 : in.Next();
            if (hi < 0) return fail(ReadFailure(in));
            // The high nibble of the second byte tops the position, the low one is the length less
            // 3: F0 F1 gives position 0xFF0 (4,080) and 4 bytes.
            unsigned from = unsigned(lo) | (unsigned(hi & 0xF0) << 4);
            unsigned count = unsigned(hi & 0x0F) + kMinMatch;
            if (count > remaining) return fail(CopyStatus::Damaged);
            // Byte by byte: a match may overlap the bytes it is producing.
            for (unsigned k = 0; k < count; ++k) {
                // With from one behind pos, this repeats the last byte count times.
                uint8_t c = window[(from + k) & kMask];
                window[pos] = c;
                pos = (pos + 1) & kMask;
                out.Put(c);
            }
            remaining -= count;
        }
    }
    if (!out.Flush()) return {CopyStatus::WriteFailed, out.written()};
    return {CopyStatus::Ok, out.written()};
}

CopyResult CopyPlain(Input& in, const Streams& io, std::span<const uint8_t> head) {
    uint64_t written = 0;
    auto put = [&](std::span<const uint8_t> bytes) {
        if (bytes.empty()) return CopyStatus::Ok;
        // Tested before writing, so a chunk that would pass the limit is not sent, though earlier
        // ones already were.
        if (written + bytes.size() > kLargestCopy) return CopyStatus::TooLarge;
        if (!io.write(bytes)) return CopyStatus::WriteFailed;
        written += bytes.size();
        return CopyStatus::Ok;
    };
    CopyStatus status = put(head);
    if (status == CopyStatus::Ok) status = put(in.TakeBuffered());
    while (status == CopyStatus::Ok && in.Refill()) status = put(in.TakeBuffered());
    // Refill also returns false on an error, which must not pass for the end.
    if (status == CopyStatus::Ok && in.failed()) status = CopyStatus::ReadFailed;
    return {status, written};
}

}  // namespace

CopyResult ExpandOrCopy(const Streams& io) {
    Input in(io);
    std::array<uint8_t, kSzddHeaderSize> header{};
    size_t got = 0;
    for (int c; got < header.size() && (c = in.Next()) >= 0;) header[got++] = uint8_t(c);
    if (in.failed()) return {CopyStatus::ReadFailed, 0};

    // A source shorter than the magic, even an empty one, is copied as plain.
    bool szdd = got >= sizeof kSzddMagic &&
                std::memcmp(header.data(), kSzddMagic, sizeof kSzddMagic) == 0;
    if (!szdd) return CopyPlain(in, io, std::span<const uint8_t>(header.data(), got));
    if (got < header.size()) return {CopyStatus::Damaged, 0};
    if (header[8] != 'A') return {CopyStatus::UnknownMode, 0};
    // Lowest byte first: 00 01 00 00 is 256. Widened before shifting, so a high top byte cannot
    // reach an int's sign bit.
    uint32_t length = uint32_t(header[10]) | uint32_t(header[11]) << 8 |
                      uint32_t(header[12]) << 16 | uint32_t(header[13]) << 24;
    return Expand(in, io, length);
}

}  // namespace win31::lz
