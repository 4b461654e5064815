// SZDD expansion against an independent decoder.  Ours must never touch memory outside
// its buffers (the sanitizers watch), and wherever both decoders take an input they must
// produce the same bytes.  Where the two differ by policy, the comparison is cut down to
// what our contract promises; see Compare().
#include <mspack.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lzexpand/szdd.h"

namespace {

using win31::fuzz::Violated;
namespace lz = win31::lz;

// --- the reference decoder, reading from and writing to memory --------------------------

// libmspack names files by strings it passes through untouched; ours are pointers to these.
struct MemoryFile {
    std::span<const uint8_t> input;  // what a read sees
    std::vector<uint8_t>* output;    // where writes go; null for the input file
};

struct OpenFile {
    MemoryFile* file;
    size_t position = 0;
};

mspack_file* Open(mspack_system*, const char* name, int mode) {
    auto* file = reinterpret_cast<MemoryFile*>(const_cast<char*>(name));
    if ((mode == MSPACK_SYS_OPEN_READ) != (file->output == nullptr)) return nullptr;
    return reinterpret_cast<mspack_file*>(std::make_unique<OpenFile>(OpenFile{file}).release());
}

void Close(mspack_file* handle) { std::unique_ptr<OpenFile>(reinterpret_cast<OpenFile*>(handle)); }

int Read(mspack_file* handle, void* buffer, int bytes) {
    auto* f = reinterpret_cast<OpenFile*>(handle);
    if (bytes < 0) return -1;
    size_t available = f->file->input.size() - f->position;
    size_t n = std::min(available, static_cast<size_t>(bytes));
    std::memcpy(buffer, f->file->input.data() + f->position, n);
    f->position += n;
    return static_cast<int>(n);
}

int Write(mspack_file* handle, void* buffer, int bytes) {
    auto* f = reinterpret_cast<OpenFile*>(handle);
    if (bytes < 0 || !f->file->output) return -1;
    auto* p = static_cast<const uint8_t*>(buffer);
    f->file->output->insert(f->file->output->end(), p, p + bytes);
    return bytes;
}

int Seek(mspack_file* handle, off_t offset, int mode) {
    auto* f = reinterpret_cast<OpenFile*>(handle);
    off_t size = static_cast<off_t>(f->file->output ? f->file->output->size()
                                                    : f->file->input.size());
    off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(f->position)
                                               : size;
    off_t target = base + offset;
    if (target < 0 || target > size) return -1;
    f->position = static_cast<size_t>(target);
    return 0;
}

off_t Tell(mspack_file* handle) {
    return static_cast<off_t>(reinterpret_cast<OpenFile*>(handle)->position);
}

void Message(mspack_file*, const char*, ...) {}
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }
void Copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

mspack_system kMemorySystem = {Open,    Close, Read, Write, Seek,   Tell,
                               Message, Alloc, Free, Copy,  nullptr};

struct Decoded {
    bool accepted = false;
    int error = 0;
    std::vector<uint8_t> bytes;
};

msszdd_decompressor* Reference() {
    static msszdd_decompressor* decoder = [] {
        int selftest = MSPACK_ERR_OK;
        MSPACK_SYS_SELFTEST(selftest);
        if (selftest != MSPACK_ERR_OK) Violated("libmspack's off_t differs from ours");
        msszdd_decompressor* d = mspack_create_szdd_decompressor(&kMemorySystem);
        if (!d) Violated("libmspack gave no SZDD decoder");
        return d;
    }();
    return decoder;
}

Decoded DecodeWithReference(std::span<const uint8_t> input) {
    Decoded result;
    MemoryFile in{input, nullptr};
    MemoryFile out{{}, &result.bytes};
    result.error = Reference()->decompress(Reference(), reinterpret_cast<const char*>(&in),
                                           reinterpret_cast<const char*>(&out));
    result.accepted = result.error == MSPACK_ERR_OK;
    return result;
}

// --- ours --------------------------------------------------------------------------------

struct Expanded {
    lz::CopyResult result;
    std::vector<uint8_t> bytes;
};

Expanded ExpandWithOurs(std::span<const uint8_t> input) {
    Expanded out;
    size_t position = 0;
    lz::Streams io;
    // Reads come back in uneven pieces, so a decoder that mistakes a short read for the
    // end of the stream shows up.
    io.read = [&](std::span<uint8_t> buffer) -> ptrdiff_t {
        size_t piece = 1 + (position * 7919 + input.size()) % 509;
        size_t n = std::min({buffer.size(), input.size() - position, piece});
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), n, buffer.begin());
        position += n;
        return static_cast<ptrdiff_t>(n);
    };
    io.write = [&](std::span<const uint8_t> bytes) {
        if (out.bytes.size() + bytes.size() > (64u << 20)) Violated("expansion beyond 64 MiB");
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        return true;
    };
    out.result = lz::ExpandOrCopy(io);
    if (out.result.written != out.bytes.size())
        Violated("written count disagrees with the bytes written");
    return out;
}

bool IsSzdd(std::span<const uint8_t> input) {
    return input.size() >= sizeof lz::kSzddMagic &&
           std::equal(std::begin(lz::kSzddMagic), std::end(lz::kSzddMagic), input.begin());
}

uint32_t StatedLength(std::span<const uint8_t> input) {
    return uint32_t{input[10]} | uint32_t{input[11]} << 8 | uint32_t{input[12]} << 16 |
           uint32_t{input[13]} << 24;
}

std::string Describe(const Expanded& ours, const Decoded& theirs) {
    return "ours status " + std::to_string(static_cast<int>(ours.result.status)) + ", " +
           std::to_string(ours.bytes.size()) + " bytes; libmspack error " +
           std::to_string(theirs.error) + ", " + std::to_string(theirs.bytes.size()) + " bytes";
}

// Whether a match of the stream starts before `length` and would end past it, which ours
// refuses as damaged rather than cutting it short.  Only token boundaries are followed.
bool MatchCrosses(std::span<const uint8_t> input, uint64_t length) {
    size_t at = lz::kSzddHeaderSize;
    uint64_t produced = 0;
    while (at < input.size() && produced < length) {
        uint8_t flags = input[at++];
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= input.size() || produced >= length) return false;
            if (flags >> bit & 1) {
                ++at;
                ++produced;
                continue;
            }
            if (at + 1 >= input.size()) return false;
            unsigned matchLength = (input[at + 1] & 0x0F) + lz::kMinMatch;
            at += 2;
            if (produced + matchLength > length) return true;
            produced += matchLength;
        }
    }
    return false;
}

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Found by experiment, libmspack's policy differs from ours in three ways, all by design:
//   - it decodes until the input ends, whatever the header states: it gives a short
//     result for a stream that ends early (ours: Damaged), and more than the stated length
//     for one that goes on (ours stops at the stated length and ignores the rest);
//   - a match that runs past the stated length is written whole (ours: Damaged);
//   - it takes stated lengths of 2 GiB and more (ours: TooLarge, as a LONG cannot report
//     them).
// So where both accept, ours must equal the first `length` bytes of libmspack's result;
// where only libmspack accepts, ours must have failed for one of those reasons, having
// written no byte that libmspack does not agree with.
void Compare(std::span<const uint8_t> input) {
    Expanded ours = ExpandWithOurs(input);
    if (!IsSzdd(input)) {
        // Not compressed: copied unchanged, which libmspack has no notion of.
        if (ours.result.status != lz::CopyStatus::Ok ||
            !std::equal(ours.bytes.begin(), ours.bytes.end(), input.begin(), input.end()))
            Violated("a file without the SZDD magic was not copied unchanged");
        return;
    }
    Decoded theirs = DecodeWithReference(input);
    const lz::CopyStatus status = ours.result.status;
    if (status == lz::CopyStatus::ReadFailed || status == lz::CopyStatus::WriteFailed)
        Violated("an I/O failure from memory streams", Describe(ours, theirs));
    if (input.size() < lz::kSzddHeaderSize) {
        if (status == lz::CopyStatus::Ok) Violated("a cut header accepted");
        return;
    }
    const uint64_t length = StatedLength(input);
    if (status == lz::CopyStatus::UnknownMode && input[8] == 'A')
        Violated("mode A refused as unknown");
    if (status == lz::CopyStatus::TooLarge && length <= 0x7FFFFFFF)
        Violated("a length a LONG can hold refused as too large");
    if (status == lz::CopyStatus::Ok) {
        if (ours.bytes.size() != length)
            Violated("an accepted stream did not give the length its header states");
        if (!theirs.accepted) Violated("only ours accepts", Describe(ours, theirs));
        if (!IsPrefix(ours.bytes, theirs.bytes))
            Violated("the decoders disagree", Describe(ours, theirs));
        return;
    }
    if (!theirs.accepted) return;
    if (!IsPrefix(ours.bytes, theirs.bytes))
        Violated("ours wrote bytes libmspack does not agree with", Describe(ours, theirs));
    if (status == lz::CopyStatus::Damaged && theirs.bytes.size() >= length &&
        !MatchCrosses(input, length))
        Violated("a whole stream refused as damaged", Describe(ours, theirs));
}

}  // namespace

WIN31_FUZZ_TARGET {
    Compare({data, size});
    return 0;
}
