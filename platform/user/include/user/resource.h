// Resources of a module as the dialog manager and LoadIcon use them.  The binary form is
// what tools/rc writes; its layout is documented in resource_blob.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace win31::user::res {

struct DialogItem {
    int16_t id = -1;
    std::string cls;  // upper case: "BUTTON", "STATIC", "EDIT", or a registered class
    std::string text;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint32_t style = 0;  // WS_CHILD | WS_VISIBLE included as the script gives them
};

struct DialogTemplate {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    std::string fontName;
    int16_t pointSize = 0;
    std::string menu;
    std::string cls;
    std::vector<DialogItem> items;
};

// Blobs register through win31::user::RegisterResources (user.h).
// Names match without regard to case, as resource names did.
std::optional<DialogTemplate> FindDialog(const char* name);
// The icon image of icon group `name` (BITMAPINFOHEADER, colours, XOR bits, AND bits).
std::optional<std::span<const uint8_t>> FindIcon(const char* name);

// Parses a blob; false with a reason for one that is damaged.
bool ParseBlob(std::span<const uint8_t> blob, std::string* error);

}  // namespace win31::user::res
