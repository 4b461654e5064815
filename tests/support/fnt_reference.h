// Text as FreeType renders it straight from the bitmap font files, without the platform:
// what the platform's drawing is held to, pixel for pixel.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

namespace fntref {

inline const char* const kDialogFace = "/usr/share/wine/fonts/sserife.fon";
inline const char* const kSystemFace = "/usr/share/wine/fonts/vgasys.fon";

struct InkImage {
    int width = 0, height = 0, ascent = 0;
    std::vector<uint8_t> ink;  // 1 where the text is drawn
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ink[size_t(y) * size_t(width) + size_t(x)];
    }
};

// One line of 8-bit text in face 0 of the file, the pen starting at x 0 and the top of the
// line at y 0; nullopt when FreeType cannot open it.
inline std::optional<InkImage> Render(const char* file, std::string_view cp1252) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
    FT_Face face = nullptr;
    std::optional<InkImage> out;
    if (FT_New_Face(lib, file, 0, &face) == 0 && FT_Select_Size(face, 0) == 0 &&
        FT_Set_Charmap(face, face->charmaps[0]) == 0) {
        InkImage img;
        img.ascent = int(face->size->metrics.ascender >> 6);
        img.height = img.ascent + int(-face->size->metrics.descender >> 6);
        struct Placed {
            int x;
            FT_Bitmap bm;
            int left, top;
            std::vector<unsigned char> bits;
        };
        std::vector<Placed> glyphs;
        int pen = 0;
        for (char ch : cp1252) {
            if (FT_Load_Glyph(face, FT_Get_Char_Index(face, uint8_t(ch)),
                              FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            Placed p{pen, g->bitmap, g->bitmap_left, g->bitmap_top, {}};
            p.bits.assign(
                g->bitmap.buffer,
                g->bitmap.buffer + size_t(g->bitmap.rows) * size_t(std::abs(g->bitmap.pitch)));
            glyphs.push_back(std::move(p));
            pen += int(g->advance.x >> 6);
        }
        img.width = pen;
        img.ink.assign(size_t(img.width) * size_t(img.height), 0);
        for (const Placed& p : glyphs)
            for (int y = 0; y < int(p.bm.rows); ++y)
                for (int x = 0; x < int(p.bm.width); ++x) {
                    const unsigned char* row = p.bits.data() +
                                               size_t(y) * size_t(std::abs(p.bm.pitch));
                    if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) continue;
                    const int px = p.x + p.left + x, py = img.ascent - p.top + y;
                    if (px >= 0 && px < img.width && py >= 0 && py < img.height)
                        img.ink[size_t(py) * size_t(img.width) + size_t(px)] = 1;
                }
        out = std::move(img);
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

// Whether the pixels of colour `ink` inside `area` of the surface are exactly the image put
// with its top-left corner at (x, y), leaving out the row `skipRow` (-1: none) of the
// surface, where a mnemonic's underline runs.
inline bool MatchesAt(const win31::gdi::Surface& s, const win31::gdi::Rect& area,
                      win31::gdi::Color ink, const InkImage& img, int x, int y, int skipRow) {
    for (int py = area.top; py < area.bottom; ++py) {
        if (py == skipRow) continue;
        for (int px = area.left; px < area.right; ++px)
            if ((s.Pixel(px, py) == ink) != img.At(px - x, py - y)) return false;
    }
    return true;
}

// Where in `area` the image lies exactly (the row under its baseline left out when
// `underlined`); nullopt when nowhere.
struct Found {
    int x, y;
};
inline std::optional<Found> FindIn(const win31::gdi::Surface& s, const win31::gdi::Rect& area,
                                   win31::gdi::Color ink, const InkImage& img, bool underlined) {
    for (int y = area.top - img.height; y < area.bottom; ++y)
        for (int x = area.left - img.width; x < area.right; ++x)
            if (MatchesAt(s, area, ink, img, x, y, underlined ? y + img.ascent + 1 : -1))
                return Found{x, y};
    return std::nullopt;
}

// True when the platform draws in the bitmap faces, so the comparisons mean something.
inline bool BitmapFacesInUse() {
    auto dialog = win31::gdi::FaceInUse(win31::gdi::Face::Dialog);
    auto system = win31::gdi::FaceInUse(win31::gdi::Face::System);
    return dialog && dialog->bitmap && system && system->bitmap;
}

}  // namespace fntref
