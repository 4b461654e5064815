// Finding an accessibility bus: the three places AT-SPI itself looks, in its order, and
// never a request that would start the bus launcher.  The session bus is asked directly
// over its socket (the few messages of the D-Bus wire protocol that one question needs), so
// that no D-Bus library is mapped to learn that there is nothing to talk to.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dynlib.h"
#include "private/bus.h"

namespace win31::a11y::detail {
namespace {

// ---- the X root window's AT_SPI_BUS property, through a connection of our own

struct XDisplay;
using XOpenDisplayFn = XDisplay* (*)(const char*);
using XCloseDisplayFn = int (*)(XDisplay*);
using XInternAtomFn = unsigned long (*)(XDisplay*, const char*, int);
using XDefaultRootWindowFn = unsigned long (*)(XDisplay*);
using XGetWindowPropertyFn = int (*)(XDisplay*, unsigned long, unsigned long, long, long, int,
                                     unsigned long, unsigned long*, int*, unsigned long*,
                                     unsigned long*, unsigned char**);
using XFreeFn = int (*)(void*);

// True only when the root window carries a non-empty AT_SPI_BUS string. Any missing step (no
// DISPLAY, no library already mapped, no connection, no such property) gives false, which leaves
// the caller free to ask the session bus.
bool RootWindowNamesBus() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    // Only a library already there: the X11 presenter has it; loading it here would be a
    // cost for nothing on Wayland.
    XOpenDisplayFn open = nullptr;
    XCloseDisplayFn closeDisplay = nullptr;
    XInternAtomFn intern = nullptr;
    XDefaultRootWindowFn root = nullptr;
    XGetWindowPropertyFn property = nullptr;
    XFreeFn release = nullptr;
    using base::Symbol;
    if (!base::Library::Mapped("libX11.so.6")
             .Take(Symbol(open, "XOpenDisplay"), Symbol(closeDisplay, "XCloseDisplay"),
                   Symbol(intern, "XInternAtom"), Symbol(root, "XDefaultRootWindow"),
                   Symbol(property, "XGetWindowProperty"), Symbol(release, "XFree")))
        return false;
    // A null name makes Xlib read DISPLAY itself, the variable checked above.
    XDisplay* d = open(nullptr);
    if (!d) return false;
    bool found = false;
    constexpr int kOnlyIfExists = 1, kSuccess = 0;
    constexpr unsigned long kString = 31;  // XA_STRING
    // With only-if-exists set, the server answers 0 for a name nobody has interned. The question
    // then creates no atom and the property query is skipped.
    if (unsigned long atom = intern(d, "AT_SPI_BUS", kOnlyIfExists)) {
        unsigned long type = 0, count = 0, after = 0;
        int format = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4096 bytes come back, and the 0 after it
        // leaves the property in place. Success alone proves little: Xlib also reports it for an
        // absent property or one of another type, hence the checks of type, format and count.
        if (property(d, root(d), atom, 0, 1024, 0, kString, &type, &format, &count, &after,
                     &data) == kSuccess &&
            data && type == kString && format == 8 && count > 0)
            found = true;
        if (data) release(data);
    }
    closeDisplay(d);
    return found;
}

// ---- the session bus

// A message in the D-Bus wire format, little-endian.
class Message {
public:
    // Writes the 16-byte fixed header, the header fields and the body in one pass, with zeros for
    // the two lengths that are patched in later at offsets 12 and 4. For "Hello" without an
    // argument the fields end at byte 125, so 125 - 16 = 109 goes to offset 12; padding brings the
    // message to 128 bytes, and the body length is 0.
    Message(uint32_t serial, const char* member, const char* arg) {
        bytes_ = {'l', 1 /* method call */, 0, 1};
        U32(0);  // body length, set below
        U32(serial);
        U32(0);  // header fields' length, set below
        const size_t fieldsStart = bytes_.size();
        Field(1, 'o', "/org/freedesktop/DBus");
        Field(2, 's', "org.freedesktop.DBus");
        Field(3, 's', member);
        Field(6, 's', "org.freedesktop.DBus");
        // The signature field announces a body of one string, so it must appear exactly when the
        // argument is written below.
        if (arg) Field(8, 'g', "s");
        // Measured before the padding, because the wire format leaves the gap between fields and
        // body out of the fields' length.
        Put32(12, uint32_t(bytes_.size() - fieldsStart));
        Align(8);
        const size_t bodyStart = bytes_.size();
        if (arg) String(arg);
        Put32(4, uint32_t(bytes_.size() - bodyStart));
    }
    const std::string& bytes() const { return bytes_; }

private:
    // Alignment counts from the start of the message. This works because each Message fills a
    // buffer of its own and is joined to other bytes only when finished.
    void Align(size_t n) {
        while (bytes_.size() % n) bytes_.push_back('\0');
    }
    void U32(uint32_t v) {
        Align(4);
        for (int k = 0; k < 4; ++k) bytes_.push_back(char((v >> (8 * k)) & 0xFF));
    }
    void Put32(size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes_[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
    }
    // The length leaves out the closing zero byte that follows the characters: "Hello" is sent as
    // 5 and then six bytes.
    void String(const char* s) {
        U32(uint32_t(std::strlen(s)));
        bytes_ += s;
        bytes_.push_back('\0');
    }
    // Unlike a string, a signature has a one-byte length and no alignment.
    void Signature(const char* s) {
        bytes_.push_back(char(std::strlen(s)));
        bytes_ += s;
        bytes_.push_back('\0');
    }
    void Field(char code, char type, const char* value) {
        Align(8);
        bytes_.push_back(code);
        const char sig[2] = {type, '\0'};
        Signature(sig);
        if (type == 'g') Signature(value);
        else String(value);
    }
    std::string bytes_;
};

// The caller must have made sure that four bytes exist at `at`. The bus may answer in either byte
// order: 01 00 00 00 reads as 1 when little and as 0x01000000 when big.
uint32_t Read32(const std::string& b, size_t at, bool little) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
        const uint32_t byte = uint8_t(b[at + k]);
        v |= little ? byte << (8 * k) : byte << (8 * (3 - k));
    }
    return v;
}

size_t Aligned(size_t at, size_t n) { return (at + n - 1) / n * n; }

// Owns the socket and closes it at destruction; copying is deleted because two owners would close
// the same descriptor twice.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns
            // a peer that hung up into an error return instead of a SIGPIPE that could end the
            // process.
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // More bytes into the buffer; false at the end, an error or the deadline.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative timeout away from poll, which would wait forever.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        // An interrupted wait returns true with nothing added, so callers must test the buffer
        // again in a loop; the next call works out the remaining time afresh.
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) return n < 0 && errno == EINTR;
        buffer_.append(chunk, size_t(n));
        return true;
    }
    std::string buffer_;

private:
    int fd_;
};

// Returns a connected descriptor that the caller must close, or -1 for another transport, an entry
// without a usable path, or a failed connection.
int ConnectTo(std::string_view entry) {
    // unix:path=/run/user/0/bus,guid=...   or   unix:abstract=/tmp/dbus-XXXX,guid=...
    if (entry.substr(0, 5) != "unix:") return -1;
    entry.remove_prefix(5);
    std::string path;
    bool abstract = false;
    while (!entry.empty()) {
        const size_t comma = entry.find(',');
        std::string_view kv = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view{} : entry.substr(comma + 1);
        const size_t eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (key != "path" && key != "abstract") continue;
        abstract = key == "abstract";
        // Values are URL-escaped; the characters of a socket path rarely need it.
        path.clear();
        for (size_t k = 0; k < value.size(); ++k) {
            // Two hex digits become one byte, so "%2d" gives '-'. A '%' without two characters
            // after it is copied as it is.
            if (value[k] == '%' && k + 2 < value.size()) {
                path.push_back(
                    char(std::strtol(std::string(value.substr(k + 1, 2)).c_str(), nullptr, 16)));
                k += 2;
            } else path.push_back(value[k]);
        }
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts after a zero byte, which the zeroed structure already supplies.
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    // A file path counts its closing zero, an abstract name must not, since there every byte
    // belongs to the name. With the two-byte family in front on Linux, "/run/user/0/bus" gives 2 +
    // 15 + 1 = 18.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                       (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Authenticates, says Hello and asks NameHasOwner, a question that does not start the service. A
// refusal, a malformed reply or a timeout all come back as false, the same as a name without an
// owner.
bool AskOwner(Connection& c, std::string_view name) {
    // One deadline shared by all the reads below, so a slow trickle of messages cannot renew it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // EXTERNAL wants the user id as the hex of its decimal digits: 1000 becomes "31303030".
    std::string uid = std::to_string(getuid()), hex;
    for (char ch : uid) {
        static const char* digits = "0123456789abcdef";
        hex.push_back(digits[uint8_t(ch) >> 4]);
        hex.push_back(digits[uint8_t(ch) & 15]);
    }
    // The protocol demands a zero byte before the first command; it is built separately because a
    // literal would end at it.
    if (!c.Send(std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n")) return false;
    while (c.buffer_.find("\r\n") == std::string::npos)
        if (!c.Fill(deadline)) return false;
    if (c.buffer_.rfind("OK ", 0) != 0) return false;
    c.buffer_.clear();
    const std::string owner(name);
    // Both calls go out without waiting for replies, but Hello has to be first, as the bus accepts
    // no other call before it. Serial 2 is what identifies the answer below.
    if (!c.Send("BEGIN\r\n" + Message(1, "Hello", nullptr).bytes() +
                Message(2, "NameHasOwner", owner.c_str()).bytes()))
        return false;
    // Messages until the answer to the second call: the Hello reply and NameAcquired come
    // first.
    for (;;) {
        while (c.buffer_.size() < 16)
            if (!c.Fill(deadline)) return false;
        const std::string& b = c.buffer_;
        const bool little = b[0] == 'l';
        const uint32_t bodyLength = Read32(b, 4, little), fieldsLength = Read32(b, 12, little);
        // The limit is checked before the sizes are used, so the 32-bit sum 16 + fieldsLength
        // cannot wrap and a bad header cannot make the buffer grow without bound.
        if (bodyLength > (1u << 20) || fieldsLength > (1u << 20)) return false;
        const size_t bodyStart = Aligned(16 + fieldsLength, 8), total = bodyStart + bodyLength;
        while (c.buffer_.size() < total)
            if (!c.Fill(deadline)) return false;
        const int type = b[1];
        uint32_t replyTo = 0;
        // Walks the header fields for the reply serial, code 5. Every field has to be stepped over
        // by its own size, since the array holds no offsets; a message without that code leaves
        // replyTo at 0, which is no valid serial.
        for (size_t at = 16; at + 4 <= 16 + fieldsLength;) {
            at = Aligned(at, 8);
            if (at + 4 > 16 + fieldsLength) break;
            const char code = b[at];
            const size_t sigLength = uint8_t(b[at + 1]);
            const char type0 = sigLength ? b[at + 2] : '\0';
            size_t value = at + 2 + sigLength + 1;
            if (type0 == 'u' || type0 == 's' || type0 == 'o') {
                value = Aligned(value, 4);
                if (value + 4 > b.size()) return false;
                const uint32_t v = Read32(b, value, little);
                if (code == 5 && type0 == 'u') replyTo = v;
                // An integer ends after its four bytes; for a string or path v is the length,
                // followed by the characters and a zero byte.
                at = type0 == 'u' ? value + 4 : value + 4 + v + 1;
            } else if (type0 == 'g') {
                at = value + uint8_t(b[value]) + 2;
            } else {
                return false;  // no other field type comes in a reply to us
            }
        }
        if (replyTo == 2) {
            if (type != 2 || bodyLength < 4) return false;  // an error: no such name
            return Read32(b, bodyStart, little) != 0;
        }
        // Drops exactly one message and keeps what was read beyond it. The next one must start at
        // index 0, because the offsets and alignments above count from there.
        c.buffer_.erase(0, total);
    }
}

}  // namespace

// The address may list several entries separated by semicolons. Those that cannot be connected are
// passed over; the first that can decides the result, even if its answer is false.
bool BusHasOwner(std::string_view address, std::string_view name) {
    while (!address.empty()) {
        const size_t semi = address.find(';');
        const std::string_view entry = address.substr(0, semi);
        address = semi == std::string_view::npos ? std::string_view{} : address.substr(semi + 1);
        const int fd = ConnectTo(entry);
        if (fd < 0) continue;
        Connection c(fd);
        return AskOwner(c, name);
    }
    return false;
}

// Goes from the cheapest test to the dearest. The first two only look for an announced address and
// do not try to connect to it.
bool AccessibilityBusFound() {
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return true;
    if (RootWindowNamesBus()) return true;
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return false;
    return BusHasOwner(session, "org.a11y.Bus");
}

}  // namespace win31::a11y::detail
