// win31_rc - compiles a resource script of the Windows 3.1 kind into a C++ source that
// embeds the resources and registers them with the window system at start-up.
//
// Supported: #include (only the numeric `#define`s of an included header are taken),
// #define / #undef in the script, // and /* */ comments, DIALOG with STYLE, CAPTION, FONT,
// CLASS and MENU, the CONTROL statement and its short forms, ICON.  An unquoted icon file
// name runs to the next blank; quote one that holds a blank.
//
// Every failure is a CompileError carrying the place and a one-line reason; main prints it
// as `file:line: reason` and exits with 1, so the build stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rc {

struct CompileError {
    std::string file;
    int line = 0;
    std::string reason;
};

// A resource is named either by a number or by a case-insensitive name (kept upper case).
struct ResourceName {
    bool numeric = false;
    uint16_t number = 0;
    std::string text;
    std::string Display() const { return numeric ? std::to_string(number) : text; }
};

struct ControlDef {
    int16_t id = -1;
    std::string cls;
    std::string text;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
};

struct DialogDef {
    ResourceName name;
    int line = 0;  // of its DIALOG statement, for errors found while encoding
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    std::string cls;
    std::string menu;  // empty: none
    bool hasFont = false;
    uint16_t pointSize = 0;
    std::string face;
    std::vector<ControlDef> controls;
};

// One image of an .ico file: the bytes its directory entry points at.
struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0;
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> bytes;
};

struct IconDef {
    ResourceName name;
    std::vector<IconImage> images;
};

struct Script {
    std::vector<DialogDef> dialogs;
    std::vector<IconDef> icons;
    std::vector<std::filesystem::path> dependencies;  // every file read, the script first
};

// Throws CompileError.
Script CompileScript(const std::filesystem::path& script,
                     const std::vector<std::filesystem::path>& includeDirs);

// The whole of a regular file (through the host layer's ReadAll); nullopt when it is
// missing, not a regular file or cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Reads an .ico file; throws CompileError (at `file:line`, the ICON statement) when the
// file cannot be read or is not a well-formed icon.
std::vector<IconImage> ReadIconFile(const std::filesystem::path& icon, const std::string& file,
                                    int line);

// The binary form that platform/user/resource.cpp reads.  Throws CompileError when the
// resources do not fit it (too many controls, say).
std::vector<uint8_t> EncodeResources(const Script& script, const std::string& file);

}  // namespace rc
