// Escaping for terminals and the diagnostic line.
#include "base/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/cp1252.h"

namespace win31::base {
namespace {

// Escapes control characters in text bound for a terminal and writes diagnostic lines. One escaper
// walks UTF-8 sequences, the other maps single Windows-1252 bytes; Diagnose formats its line,
// passes it through the first and writes it under a lock. QuietStderr shares that lock and the
// descriptor variable: while it holds a saved copy of standard error, lines go to the copy, and
// its destructor points them back.
constexpr char kHex[] = "0123456789abcdef";

// Where Diagnose writes: standard error, or the copy QuietStderr kept of it.  The lock keeps
// a line from going to a descriptor that is being put back.
std::mutex gDiagnosticLock;
int gDiagnosticFd = STDERR_FILENO;

void AppendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

bool IsC0OrDel(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// The length of the valid UTF-8 sequence at the start of `bytes` (shortest form, no
// surrogate, at most U+10FFFF), or 0 when there is none; its code point in *c.
size_t Utf8Sequence(std::string_view bytes, char32_t* c) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = 0;
    char32_t value = 0, least = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values past
    // U+10FFFF, so neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07u, least = 0x10000;
    else return 0;
    if (bytes.size() < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not settle this: E0 80 80 decodes to 0, below the least value
    // 0x800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *c = value;
    return length;
}

}  // namespace

std::string PrintableHost(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            if (IsC0OrDel(byte)) AppendByteEscape(out, byte);
            else out += static_cast<char>(byte);
            ++at;
            continue;
        }
        char32_t c = 0;
        const size_t length = Utf8Sequence(bytes.substr(at), &c);
        if (length == 0) {
            // Only one byte is consumed, so a valid sequence right after a broken lead is still
            // recognised.
            AppendByteEscape(out, byte);
            ++at;
        } else if (c <= 0x9F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            at += length;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string PrintableCp1252(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char ch : cp1252) {
        const auto byte = static_cast<unsigned char>(ch);
        const char32_t c = Cp1252Char(byte);
        // No C1 code point reaches the encoder, because 0x80-0x9F give either a table character or
        // 0.
        if (IsC0OrDel(byte) || c == 0) AppendByteEscape(out, byte);
        else AppendUtf8(out, c);
    }
    return out;
}

std::string_view ProgramName() {
    // argv[0] as the exec gave it, so a program started from a descriptor still says its
    // own file's name.
    const char* name = program_invocation_short_name;
    return name && *name ? name : "win31";
}

void Diagnose(const char* format, ...) {
    char fixed[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so the second pass for a long line needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(fixed, sizeof fixed, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof fixed) {
        text.assign(fixed, static_cast<size_t>(length));
    } else if (length >= 0) {
        // The extra byte holds the terminating NUL, which the next resize drops. A 512-character
        // line already comes here, as the fixed buffer has room for 511.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    std::string line(ProgramName());
    line += ": ";
    line += PrintableHost(text);
    line += '\n';
    // The write below bypasses stdio, so text still buffered there must go out first to keep its
    // order.
    std::fflush(stderr);
    const std::lock_guard<std::mutex> hold(gDiagnosticLock);
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(gDiagnosticFd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A write may take only part of the line; the loop carries on from the first unsent byte.
        at += n;
        left -= static_cast<size_t>(n);
    }
}

QuietStderr::QuietStderr() {
    // Buffered text must leave before the descriptor is switched, or it would end up in /dev/null.
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    const std::lock_guard<std::mutex> hold(gDiagnosticLock);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) >= 0) {
        gDiagnosticFd = saved_;
    } else if (saved_ >= 0) {
        ::close(saved_);
        saved_ = -1;
    }
    ::close(null);
}

QuietStderr::~QuietStderr() {
    // Nothing was redirected when opening or duplicating failed, so there is nothing to restore.
    if (saved_ < 0) return;
    const std::lock_guard<std::mutex> hold(gDiagnosticLock);
    ::dup2(saved_, STDERR_FILENO);
    gDiagnosticFd = STDERR_FILENO;
    ::close(saved_);
}

}  // namespace win31::base
