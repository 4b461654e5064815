// gdi - drawing into memory: a 32-bit surface, lines, frames, clipping, text in the system's
// faces, icons, PNG files.
//
// Two faces: the dialog face, MS Sans Serif 8 (sserife.fon face 0: 13 pixels high), and the
// bold System face (vgasys.fon face 0: 16 pixels high) of captions, menus and buttons of
// message boxes.  Both are bitmap fonts read by path from /usr/share/wine/fonts/ (Debian's
// fonts-wine); without them Liberation Sans (bold for System), else DejaVu Sans, stands in,
// found in the standard font folders or through fontconfig.  FreeType is opened with dlopen
// and a face is loaded only when text in it is first drawn or measured, so a headless start
// that draws nothing never maps FreeType, opens a font file or asks fontconfig.  When no
// face at all can be had, text takes no room and draws nothing.  Text is 8-bit
// Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace win31::gdi {

using Color = uint32_t;  // 0x00RRGGBB

constexpr Color Rgb(int r, int g, int b) { return (Color(r) << 16) | (Color(g) << 8) | Color(b); }

// The Windows 3.1 standard colours ("Windows Default" scheme).
namespace colors {
constexpr Color Black = Rgb(0, 0, 0), White = Rgb(255, 255, 255);
constexpr Color Gray = Rgb(128, 128, 128), LightGray = Rgb(192, 192, 192);
constexpr Color Desktop = Rgb(192, 192, 192);
constexpr Color ActiveCaption = Rgb(0, 0, 128), InactiveCaption = Rgb(255, 255, 255);
constexpr Color CaptionText = White, InactiveCaptionText = Black;
constexpr Color Window = White, WindowText = Black, WindowFrame = Black;
constexpr Color ButtonFace = LightGray, ButtonShadow = Gray, ButtonText = Black;
constexpr Color GrayText = Gray, Highlight = Rgb(0, 0, 128), HighlightText = White;
}  // namespace colors

using base::Inflate;
using base::Intersect;
using base::Rect;

class Surface {
public:
    Surface(int width, int height, Color fill = colors::Desktop);
    int width() const { return width_; }
    int height() const { return height_; }
    Color Pixel(int x, int y) const;  // 0 outside
    std::span<const uint32_t> pixels() const { return pixels_; }
    std::span<uint32_t> pixels() { return pixels_; }

    void SetClip(const Rect& r);  // intersected with the surface
    void ResetClip();
    const Rect& clip() const { return clip_; }

    void SetPixel(int x, int y, Color c);
    void FillRect(const Rect& r, Color c);
    void FrameRect(const Rect& r, Color c, int thickness = 1);
    void HLine(int x1, int x2, int y, Color c);  // x2 exclusive
    void VLine(int x, int y1, int y2, Color c);  // y2 exclusive
    void Line(int x1, int y1, int x2, int y2, Color c);
    void DottedRect(const Rect& r, Color c);  // the focus rectangle

private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
    Rect clip_;
};

// Clips to a rectangle for the lifetime of the object, within the clip already set.
class ClipTo {
public:
    ClipTo(Surface& s, const Rect& r) : surface_(s), saved_(s.clip()) {
        s.SetClip(Intersect(r, saved_));
    }
    ~ClipTo() { surface_.SetClip(saved_); }
    ClipTo(const ClipTo&) = delete;
    ClipTo& operator=(const ClipTo&) = delete;

private:
    Surface& surface_;
    Rect saved_;
};

// Dialog base units of the dialog font: horizontal (average character width) and
// vertical (character height) in pixels.  The one place dialog units come from.
struct BaseUnits {
    int x, y;
};
BaseUnits DialogBaseUnits();
// What the loaded font itself measures (average width of "A..Za..z", ascent + descent),
// which DialogBaseUnits must agree with; loads the font.
BaseUnits MeasureFontBaseUnits();

enum class Face { Dialog, System };

// Where a face was loaded from: the file, the face within it, and whether it is one of the
// bitmap faces or the TrueType stand-in.  nullopt when no font could be loaded; loads it.
struct LoadedFace {
    std::string file;
    int index = 0;
    bool bitmap = false;
};
std::optional<LoadedFace> FaceInUse(Face face);

enum TextFlags : unsigned {
    kLeft = 0,
    kCenter = 1,
    kRight = 2,
    kVCenter = 4,    // single line, centred vertically
    kWordBreak = 8,  // wrap at the rectangle's width; lines that do not fit are cut
    kNoPrefix = 16,  // '&' is drawn as it stands
};
// Draws text clipped to r.  Unless kNoPrefix, the letter after '&' is underlined and "&&"
// is drawn as one '&'.  Returns the height used.
int DrawText(Surface& s, const Rect& r, std::string_view cp1252, Color c, unsigned flags,
             Face face = Face::Dialog);
int TextWidth(std::string_view cp1252, unsigned flags = 0, Face face = Face::Dialog);
// The height of a line: ascent plus descent of the face.
int LineHeight(Face face = Face::Dialog);
// The lines DrawText with kWordBreak makes of the text at this width.
std::vector<std::string> WrapText(std::string_view cp1252, int width, Face face = Face::Dialog);

// An icon resource image: BITMAPINFOHEADER (biHeight twice the icon's), colour table,
// XOR bits, AND mask.  Returns false for an image it cannot read.
bool DrawIcon(Surface& s, int x, int y, std::span<const uint8_t> image);
// The standard signs of message boxes (MB_ICONEXCLAMATION and the others), 32 x 32.
void DrawMessageIcon(Surface& s, int x, int y, uint16_t mbIcon);

// Writes the surface as a PNG at a host path, put in place whole.  False, with errno set,
// when it could not be written; an existing target that is not a regular file (a link, a
// FIFO, a device) is never replaced and fails with EEXIST.
bool WritePng(const Surface& s, const std::string& hostPath);

}  // namespace win31::gdi
