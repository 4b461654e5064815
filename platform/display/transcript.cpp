// The transcript of the automation interface: each event as one JSON line, written in one
// write to the file WIN31_TRANSCRIPT names or to standard output.
#include "display/transcript.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cp1252.h"
#include "base/terminal.h"
#include "display/scene.h"
#include "host/host.h"
#include "private/environment.h"

namespace win31::display {

namespace {

// Opened once; O_APPEND so that a launcher and the program it starts can share one
// transcript without overwriting each other's lines.
int TranscriptFd() {
    // The lambda runs on the first call only, and its result is kept even when it is -1: a failed
    // open is reported once, and Emit then drops each later line without trying again.
    static int fd = [] {
        if (const char* path = Env("WIN31_TRANSCRIPT")) {
            // Never through a link or into a FIFO or device planted under its name.
            int f = host::OpenForAppend(path).Release();
            // EEXIST gets words of its own because strerror's text for it, that the file exists,
            // would not tell the user what is wrong with the path.
            if (f < 0)
                base::Diagnose("cannot open transcript %s: %s", path,
                               errno == EEXIST ? "not a regular file" : std::strerror(errno));
            return f;
        }
        // Reached when WIN31_SCRIPT alone turned the transcript on.
        return STDOUT_FILENO;
    }();
    return fd;
}

// Every event goes out through the typed functions below, one line in one write.
void Emit(std::string_view jsonObject) {
    // EmitSessionEnd and EmitExit rely on this test. The other functions also test before calling,
    // which spares them building a string nobody will read.
    if (!TranscriptEnabled()) return;
    int fd = TranscriptFd();
    if (fd < 0) return;
    std::string line(jsonObject);
    line += '\n';
    host::WriteAll(fd, line);  // one write a line, so lines of two processes never interleave
}

// The four edges, not a width and height: left 10, top 20, right 110, bottom 70 gives
// [10,20,110,70].
std::string RectJson(const Rect& r) {
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

}  // namespace

// Decided at the first call and then fixed, so a later change to the environment has no effect.
bool TranscriptEnabled() {
    static const bool enabled = Env("WIN31_SCRIPT") || Env("WIN31_TRANSCRIPT");
    return enabled;
}

void EmitError(std::string_view command, std::string_view reason) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"error\",\"command\":" + JsonString(command) +
         ",\"reason\":" + JsonString(reason) + "}");
}

void EmitCaption(std::string_view text) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"caption\",\"text\":" + JsonString(text) + "}");
}

// The style is written as a decimal number, so 0x24 appears as 36.
void EmitMessageBox(std::string_view caption, std::string_view text, unsigned style) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"messagebox\",\"caption\":" + JsonString(caption) +
         ",\"text\":" + JsonString(text) + ",\"style\":" + std::to_string(style) + "}");
}

void EmitHelp(std::string_view file, unsigned command, uint32_t data) {
    if (!TranscriptEnabled()) return;
    Emit("{\"event\":\"help\",\"file\":" + JsonString(file) +
         ",\"command\":" + std::to_string(command) + ",\"data\":" + std::to_string(data) + "}");
}

void EmitSessionEnd() { Emit("{\"event\":\"session-end\"}"); }

void EmitExit(int code) { Emit("{\"event\":\"exit\",\"code\":" + std::to_string(code) + "}"); }

// Works whether or not the transcript is enabled; EmitDump does that test. Windows are written
// from the back of scene.windows to the front, so the last one comes first.
std::string DumpJson(const Scene& scene) {
    std::string out = "{\"event\":\"dump\",\"windows\":[";
    bool firstWindow = true;
    for (auto it = scene.windows.rbegin(); it != scene.windows.rend(); ++it) {
        const auto& w = *it;
        if (!firstWindow) out += ',';
        firstWindow = false;
        out += "{\"caption\":" + JsonString(w.caption);
        out += ",\"minimized\":";
        out += w.minimized ? "true" : "false";
        out += ",\"look\":" + JsonString(w.look);
        out += ",\"rect\":" + RectJson(w.rect);
        out += ",\"controls\":[";
        bool firstControl = true;
        for (const auto& c : w.controls) {
            // Hidden controls are left out, so the comma hangs on a flag and not on the position:
            // hidden, visible, visible gives one comma.
            if (!c.visible) continue;
            if (!firstControl) out += ',';
            firstControl = false;
            out += "{\"id\":" + std::to_string(c.id);
            out += ",\"class\":" + JsonString(c.cls);
            out += ",\"text\":" + JsonString(c.text);
            out += ",\"checked\":";
            // Only a value of exactly 1 is written as 1; anything else becomes 0.
            out += c.checked == 1 ? "1" : "0";
            out += ",\"focus\":";
            out += c.focused ? "true" : "false";
            out += ",\"enabled\":";
            out += c.enabled ? "true" : "false";
            out += ",\"rect\":" + RectJson(c.rect) + "}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

void EmitDump(const Scene& scene) {
    if (!TranscriptEnabled()) return;
    Emit(DumpJson(scene));
}

// The result carries its own quotes, so callers add none. Line breaks in the text are escaped,
// which keeps each event on one line.
std::string JsonString(std::string_view cp1252) {
    std::string out = "\"";
    for (char ch : cp1252) {
        // Where char is signed, byte 0xE9 would be -23 and pass the control character test below.
        auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", b);
                out += buf;
            } else {
                base::AppendUtf8(out, base::Cp1252Shown(b));
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace win31::display
