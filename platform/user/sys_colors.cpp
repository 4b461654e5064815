// The system colours, loaded from WIN.INI's [colors] as the task starts.
#include "private/sys_colors.h"

#include <array>
#include <string>
#include <vector>

#include "base/text.h"
#include "kernel/kernel.h"

namespace win31::user::detail {

namespace {

// Indexed by gdi::SysColor, that is by Windows' COLOR_* numbers.
constexpr std::array<std::string_view, gdi::kSysColorCount> kKeys = {
    "Scrollbar",     "Background",     "ActiveTitle",  "InactiveTitle", "Menu",
    "Window",        "WindowFrame",    "MenuText",     "WindowText",    "TitleText",
    "ActiveBorder",  "InactiveBorder", "AppWorkspace", "Hilight",       "HilightText",
    "ButtonFace",    "ButtonShadow",   "GrayText",     "ButtonText",    "InactiveTitleText",
    "ButtonHilight",
};

// The one table that loading, setting and reading share. As a function-local static it is built on
// first use, so no other static's start-up order matters.
gdi::SysColors& Table() {
    static gdi::SysColors table;
    return table;
}

using base::IsBlank;

}  // namespace

std::string_view SysColorKey(gdi::SysColor which) { return kKeys[size_t(which)]; }

// Takes three decimal numbers from 0 to 255 with blanks between them, as in "255 0 128"; blanks at
// either end are allowed. Anything else gives nullopt, which leaves the caller's colour as it was.
std::optional<gdi::Color> ParseColorValue(std::string_view value) {
    std::array<int, 3> channel{};
    size_t pos = 0;
    for (int& c : channel) {
        const size_t start = pos;
        while (pos < value.size() && IsBlank(value[pos])) ++pos;
        if (pos == start && &c != &channel[0]) return std::nullopt;  // "12,34" or "1234"
        const size_t digits = pos;
        c = 0;
        while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') {
            c = c * 10 + (value[pos] - '0');
            // Tested after each digit, so c gets no higher than 2559 and a long run of digits
            // cannot overflow it.
            if (c > 255) return std::nullopt;
            ++pos;
        }
        // An empty value ends here, since the first channel needs no blank before it; so does "12
        // 34 ", with a blank but no third number.
        if (pos == digits) return std::nullopt;
    }
    while (pos < value.size() && IsBlank(value[pos])) ++pos;
    if (pos != value.size()) return std::nullopt;
    return gdi::Rgb(channel[0], channel[1], channel[2]);
}

// Starts from a fresh SysColors, so an absent or malformed entry keeps its default, and colours
// set earlier are replaced.
void LoadSystemColors() {
    gdi::SysColors loaded;
    const std::vector<std::optional<std::string>> values = kernel::ReadProfileValues("colors",
                                                                                     kKeys);
    for (size_t k = 0; k < values.size() && k < loaded.rgb.size(); ++k)
        if (values[k])
            if (auto colour = ParseColorValue(*values[k])) loaded.rgb[k] = *colour;
    Table() = loaded;
}

const gdi::SysColors& SystemColors() { return Table(); }

void SetSystemColors(const gdi::SysColors& colors) { Table() = colors; }

}  // namespace win31::user::detail
