// The system colours of this task: the default scheme until LoadSystemColors has read
// WIN.INI's [colors], once before WinMain.  Every scene carries them to its painters.
#pragma once

#include <optional>
#include <string_view>

#include "gdi/syscolors.h"

namespace win31::user::detail {

// The [colors] key of each system colour, as Windows 3.1's Control Panel wrote them.
std::string_view SysColorKey(gdi::SysColor which);

// A [colors] value: three decimal numbers from 0 to 255 (red, green, blue), separated and
// optionally surrounded by blanks.  nullopt for anything else: fewer or more numbers, a
// sign, a number above 255, any other character.
std::optional<gdi::Color> ParseColorValue(std::string_view value);

// Reads [colors] of WIN.INI with one read of the file; each key that is missing or
// malformed keeps its default colour, and nothing is said about it.  An unreadable WIN.INI
// leaves the default scheme.
void LoadSystemColors();

const gdi::SysColors& SystemColors();
// For tests that paint under a scheme of their own; {} is the default scheme.
void SetSystemColors(const gdi::SysColors& colors);

}  // namespace win31::user::detail
