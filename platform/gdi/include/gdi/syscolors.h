// gdi/syscolors.h - the 21 system colours, as a table every painter is handed.
//
// The window system fills the table (from WIN.INI's [colors] at start) and puts it in the
// scene; the plain look, a loadable look and the presenters only read it.  The indices are
// Windows' COLOR_* numbers, so a table read in that order is the one Windows kept.
#pragma once

#include <array>
#include <cstddef>

#include "gdi/gdi.h"

namespace win31::gdi {

// Each system colour, named as its [colors] key and numbered as its COLOR_* constant.
enum class SysColor : unsigned char {
    Scrollbar,
    Background,
    ActiveTitle,
    InactiveTitle,
    Menu,
    Window,
    WindowFrame,
    MenuText,
    WindowText,
    TitleText,
    ActiveBorder,
    InactiveBorder,
    AppWorkspace,
    Hilight,
    HilightText,
    ButtonFace,
    ButtonShadow,
    GrayText,
    ButtonText,
    InactiveTitleText,
    ButtonHilight,
};
constexpr size_t kSysColorCount = 21;

// The "Windows Default" scheme, in COLOR_* order: what a desktop without [colors] shows.
constexpr std::array<Color, kSysColorCount> kDefaultSysColors = {
    colors::LightGray,            // Scrollbar
    colors::Desktop,              // Background
    colors::ActiveCaption,        // ActiveTitle
    colors::InactiveCaption,      // InactiveTitle
    colors::White,                // Menu
    colors::Window,               // Window
    colors::WindowFrame,          // WindowFrame
    colors::Black,                // MenuText
    colors::WindowText,           // WindowText
    colors::CaptionText,          // TitleText
    colors::LightGray,            // ActiveBorder
    colors::LightGray,            // InactiveBorder
    colors::White,                // AppWorkspace
    colors::Highlight,            // Hilight
    colors::HighlightText,        // HilightText
    colors::ButtonFace,           // ButtonFace
    colors::ButtonShadow,         // ButtonShadow
    colors::GrayText,             // GrayText
    colors::ButtonText,           // ButtonText
    colors::InactiveCaptionText,  // InactiveTitleText
    colors::White,                // ButtonHilight
};

// The colours a desktop is drawn in.  A default-made table is the default scheme.
struct SysColors {
    std::array<Color, kSysColorCount> rgb = kDefaultSysColors;
    Color operator[](SysColor which) const { return rgb[size_t(which)]; }
    Color& operator[](SysColor which) { return rgb[size_t(which)]; }
    bool operator==(const SysColors&) const = default;
};

}  // namespace win31::gdi
