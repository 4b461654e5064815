// Text in the system's faces.
//
// The faces are the bitmap fonts of the time in their FNT form (MS Sans Serif for dialog
// text, System for captions and menus), read through FreeType from where Debian's
// fonts-wine keeps them.  Without them a TrueType sans serif stands in, rendered monochrome
// with full hinting, which comes closest to the crisp bitmaps.  FreeType itself is opened
// with dlopen on the first call that needs a face, so a process that never draws text never
// maps it, let alone a font file or fontconfig.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/cp1252.h"
#include "base/dynlib.h"
#include "gdi/gdi.h"
#include "host/host.h"

namespace win31::gdi {
namespace {

// To the nearest whole number, halves away from zero, as lround does; written out so the
// program needs no maths library for the four roundings it makes.
constexpr long Round(double x) { return x < 0 ? -long(-x + 0.5) : long(x + 0.5); }

constexpr BaseUnits kWantedUnits{6, 13};
constexpr double kPointSize = 8.0, kScreenDpi = 96.0;
constexpr std::string_view kAverageSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";


// The FreeType functions used here, taken from the library once it is opened.
struct FreeType {
    FT_Error (*Init)(FT_Library*) = nullptr;
    FT_Error (*DoneLibrary)(FT_Library) = nullptr;
    FT_Error (*NewMemoryFace)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*) = nullptr;
    FT_Error (*DoneFace)(FT_Face) = nullptr;
    FT_Error (*SetCharSize)(FT_Face, FT_F26Dot6, FT_F26Dot6, FT_UInt, FT_UInt) = nullptr;
    FT_Error (*SelectSize)(FT_Face, FT_Int) = nullptr;
    FT_Error (*SetCharmap)(FT_Face, FT_CharMap) = nullptr;
    FT_UInt (*CharIndex)(FT_Face, FT_ULong) = nullptr;
    FT_Error (*LoadGlyph)(FT_Face, FT_UInt, FT_Int32) = nullptr;
    FT_Error (*RenderGlyph)(FT_GlyphSlot, FT_Render_Mode) = nullptr;
    FT_Library library = nullptr;

    FreeType() = default;
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    ~FreeType() {
        if (library) DoneLibrary(library);
    }

    // nullptr when the library or one of its functions is missing, or it will not start.
    static const FreeType* Get() {
        static std::unique_ptr<FreeType> loaded = Open();
        return loaded.get();
    }

private:
    static std::unique_ptr<FreeType> Open() {
        using base::Symbol;
        auto ft = std::make_unique<FreeType>();
        const bool all = base::Library::Open("libfreetype.so.6")
                             .Take(Symbol(ft->Init, "FT_Init_FreeType"),
                                   Symbol(ft->DoneLibrary, "FT_Done_FreeType"),
                                   Symbol(ft->NewMemoryFace, "FT_New_Memory_Face"),
                                   Symbol(ft->DoneFace, "FT_Done_Face"),
                                   Symbol(ft->SetCharSize, "FT_Set_Char_Size"),
                                   Symbol(ft->SelectSize, "FT_Select_Size"),
                                   Symbol(ft->SetCharmap, "FT_Set_Charmap"),
                                   Symbol(ft->CharIndex, "FT_Get_Char_Index"),
                                   Symbol(ft->LoadGlyph, "FT_Load_Glyph"),
                                   Symbol(ft->RenderGlyph, "FT_Render_Glyph"));
        if (!all || ft->Init(&ft->library) != 0) {
            ft->library = nullptr;
            return nullptr;
        }
        return ft;
    }
};

struct Glyph {
    int advance = 0;
    int left = 0, top = 0;  // bitmap origin relative to the pen on the baseline
    int width = 0, height = 0;
    std::vector<uint8_t> ink;  // one byte a pixel, 1 where the glyph is drawn
};

constexpr int kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;

constexpr const char* kBitmapFontFolder = "/usr/share/wine/fonts/";

struct FaceSource {
    const char* bitmapFile;  // in kBitmapFontFolder
    int bitmapIndex;
    std::array<const char*, 4> fallbacks;  // TrueType files, first found wins
};

const FaceSource& SourceOf(Face face) {
    static const FaceSource dialog{
        "sserife.fon",
        0,
        {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
         "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
         "/usr/share/fonts/liberation/LiberationSans-Regular.ttf",
         "/usr/share/fonts/TTF/LiberationSans-Regular.ttf"}};
    static const FaceSource system{"vgasys.fon",
                                   0,
                                   {"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                                    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                                    "/usr/share/fonts/liberation/LiberationSans-Bold.ttf",
                                    "/usr/share/fonts/TTF/LiberationSans-Bold.ttf"}};
    return face == Face::System ? system : dialog;
}

class Font {
public:
    static Font* Get(Face face) {
        // FreeType first, so that it outlives the faces at exit.
        if (!FreeType::Get()) return nullptr;
        static std::array<std::unique_ptr<Font>, 2> fonts;
        static std::array<bool, 2> tried{};
        const size_t k = face == Face::System ? 1 : 0;
        if (!tried[k]) {
            tried[k] = true;
            fonts[k] = Load(face);
            // A face that cannot be had is drawn in the other, rather than not at all.
            if (!fonts[k]) fonts[k] = k == 0 ? nullptr : Load(Face::Dialog);
        }
        return fonts[k].get();
    }
    Font(const FreeType& ft) : ft_(ft) {}
    ~Font() {
        if (face_) ft_.DoneFace(face_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int height() const { return ascent_ + descent_; }
    BaseUnits units() const { return units_; }
    const LoadedFace& source() const { return source_; }

    const Glyph& GlyphOf(uint8_t byte) {
        auto& slot = glyphs_[byte];
        if (!slot) slot = Render(byte);
        return *slot;
    }

private:
    static std::unique_ptr<Font> Load(Face face);
    static std::optional<std::string> FindFallback(Face face);

    // The file is read through the host layer like every other, so a FIFO or a device
    // planted under a font's name reads as a missing font instead of hanging the first
    // paint; FreeType then works from memory, which must outlive the face.
    bool OpenFile(const std::string& path, int index) {
        std::vector<FT_Byte> bytes;
        if (!ReadFontFile(path, bytes)) return false;
        if (ft_.NewMemoryFace(ft_.library, bytes.data(), FT_Long(bytes.size()), index, &face_) !=
            0) {
            face_ = nullptr;
            return false;
        }
        bytes_ = std::move(bytes);
        source_ = {path, index, false};
        return true;
    }

    // A bitmap face is taken at its one size; its character map is the code page itself.
    bool UseBitmapSize() {
        if (face_->num_fixed_sizes < 1 || ft_.SelectSize(face_, 0) != 0) return false;
        if (!face_->charmap && face_->num_charmaps > 0) ft_.SetCharmap(face_, face_->charmaps[0]);
        if (!face_->charmap) return false;
        source_.bitmap = true;
        units_ = MeasureCurrentSize();
        return true;
    }

    BaseUnits MeasureCurrentSize() {
        long total = 0;
        for (char ch : kAverageSample) {
            if (ft_.LoadGlyph(face_, CharIndex(uint8_t(ch)), kLoadFlags) == 0)
                total += face_->glyph->advance.x;
        }
        const auto& m = face_->size->metrics;
        ascent_ = int(Round(double(m.ascender) / 64.0));
        descent_ = int(Round(double(-m.descender) / 64.0));
        double average = double(total) / 64.0 / double(kAverageSample.size());
        return {int(Round(average)), ascent_ + descent_};
    }

    // Sets the size and measures what dialog units it gives.
    BaseUnits Measure(FT_F26Dot6 ppem) {
        ft_.SetCharSize(face_, 0, ppem, 72, 72);
        return MeasureCurrentSize();
    }

    // The nominal size of 8 points at 96 dpi, unless a size close to it is what measures as
    // the classic 6 x 13 base units: dialogs are laid out in those units, so a font that
    // measured otherwise would make text overflow the controls or leave them half empty.
    void ChooseSize() {
        const FT_F26Dot6 nominal = FT_F26Dot6(Round(kPointSize * kScreenDpi / 72.0 * 64.0));
        for (int step = 0; step <= 12; ++step) {
            for (int sign : {-1, 1}) {
                if (step == 0 && sign > 0) continue;
                FT_F26Dot6 ppem = nominal + sign * step * 16;
                BaseUnits u = Measure(ppem);
                if (u.x == kWantedUnits.x && u.y == kWantedUnits.y) {
                    units_ = u;
                    return;
                }
            }
        }
        units_ = Measure(nominal);
    }

    // FNT faces map the Windows-1252 byte itself; TrueType faces map Unicode.
    FT_UInt CharIndex(uint8_t byte) const {
        if (source_.bitmap) return ft_.CharIndex(face_, byte);
        char32_t code = base::Cp1252Char(byte);
        return code ? ft_.CharIndex(face_, code) : 0;
    }

    std::optional<Glyph> Render(uint8_t byte) const {
        Glyph g;
        char32_t code = base::Cp1252Char(byte);
        if (code < 0x20 && byte != 0) return g;  // control characters take no room
        if (ft_.LoadGlyph(face_, CharIndex(byte), kLoadFlags | FT_LOAD_RENDER) != 0) return g;
        FT_GlyphSlot slot = face_->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP) ft_.RenderGlyph(slot, FT_RENDER_MODE_MONO);
        g.advance = int((slot->advance.x + 32) >> 6);
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(bm.width);
        g.height = int(bm.rows);
        g.ink.assign(size_t(g.width) * size_t(g.height), 0);
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                              : row[x] >= 128;
                g.ink[size_t(y) * size_t(g.width) + size_t(x)] = on ? 1 : 0;
            }
        }
        return g;
    }

    static bool ReadFontFile(const std::string& path, std::vector<FT_Byte>& bytes) {
        constexpr off_t kLargestFont = 32 << 20;
        struct stat info {};
        host::UniqueFd fd = host::OpenRegular(path, O_RDONLY, &info);
        if (!fd || info.st_size <= 0 || info.st_size > kLargestFont) return false;
        std::optional<std::string> all = host::ReadAll(fd.Get(), size_t(kLargestFont));
        if (!all || all->empty()) return false;
        bytes.assign(all->begin(), all->end());
        return true;
    }

    const FreeType& ft_;
    std::vector<FT_Byte> bytes_;  // what face_ reads its glyphs from
    FT_Face face_ = nullptr;
    LoadedFace source_;
    int ascent_ = 10, descent_ = 3;
    BaseUnits units_{0, 0};
    std::array<std::optional<Glyph>, 256> glyphs_;
};

// fontconfig only when neither font is where Debian puts it; opened with dlopen so that it
// is never linked, let alone initialised, by a process that finds its font directly.
std::optional<std::string> AskFontconfig(std::span<const char* const> families) {
    using base::Symbol;
    decltype(&FcInitLoadConfigAndFonts) init = nullptr;
    decltype(&FcNameParse) parse = nullptr;
    decltype(&FcConfigSubstitute) substitute = nullptr;
    decltype(&FcDefaultSubstitute) defaults = nullptr;
    decltype(&FcFontMatch) match = nullptr;
    decltype(&FcPatternGetString) getString = nullptr;
    decltype(&FcPatternDestroy) destroy = nullptr;
    decltype(&FcConfigDestroy) release = nullptr;
    std::optional<std::string> found;
    if (base::Library::Open("libfontconfig.so.1")
            .Take(Symbol(init, "FcInitLoadConfigAndFonts"), Symbol(parse, "FcNameParse"),
                  Symbol(substitute, "FcConfigSubstitute"), Symbol(defaults, "FcDefaultSubstitute"),
                  Symbol(match, "FcFontMatch"), Symbol(getString, "FcPatternGetString"),
                  Symbol(destroy, "FcPatternDestroy"), Symbol(release, "FcConfigDestroy"))) {
        if (FcConfig* config = init()) {
            for (const char* name : families) {
                FcPattern* pattern = parse(reinterpret_cast<const FcChar8*>(name));
                if (!pattern) continue;
                substitute(config, pattern, FcMatchPattern);
                defaults(pattern);
                FcResult result = FcResultNoMatch;
                FcPattern* best = match(config, pattern, &result);
                destroy(pattern);
                if (!best) continue;
                FcChar8* file = nullptr;
                FcChar8* matchedFamily = nullptr;
                const std::string_view family = std::string_view(name).substr(
                    0, std::string_view(name).find(':'));
                if (getString(best, FC_FILE, 0, &file) == FcResultMatch &&
                    getString(best, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
                    std::string_view(reinterpret_cast<char*>(matchedFamily)) == family)
                    found = reinterpret_cast<char*>(file);
                destroy(best);
                if (found) break;
            }
            release(config);
        }
    }
    return found;
}

std::optional<std::string> Font::FindFallback(Face face) {
    for (const char* path : SourceOf(face).fallbacks)
        if (access(path, R_OK) == 0) return std::string(path);
    static constexpr const char* kDejaVu[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
    };
    for (const char* path : kDejaVu)
        if (access(path, R_OK) == 0) return std::string(path);
    static constexpr const char* kRegular[] = {"Liberation Sans", "DejaVu Sans"};
    static constexpr const char* kBold[] = {"Liberation Sans:bold", "DejaVu Sans:bold"};
    return face == Face::System ? AskFontconfig(kBold) : AskFontconfig(kRegular);
}

std::unique_ptr<Font> Font::Load(Face face) {
    const FreeType* ft = FreeType::Get();
    if (!ft) return nullptr;
    auto font = std::make_unique<Font>(*ft);
    const FaceSource& source = SourceOf(face);
    const std::string bitmap = std::string(kBitmapFontFolder) + source.bitmapFile;
    if (font->OpenFile(bitmap, source.bitmapIndex)) {
        if (font->UseBitmapSize()) return font;
        ft->DoneFace(font->face_);
        font->face_ = nullptr;
    }
    auto path = FindFallback(face);
    if (!path || !font->OpenFile(*path, 0)) return nullptr;
    font->ChooseSize();
    return font;
}

// One character of a line as it is drawn.
struct Shown {
    uint8_t byte;
    bool underlined;
};
using ShownLine = std::vector<Shown>;

// Prefix processing and hard line breaks.  A single-line layout keeps CR and LF as
// characters (they take no room).
std::vector<ShownLine> SplitLines(std::string_view text, unsigned flags) {
    std::vector<ShownLine> lines(1);
    bool singleLine = flags & kVCenter;
    for (size_t k = 0; k < text.size(); ++k) {
        auto byte = uint8_t(text[k]);
        if (!singleLine && (byte == '\r' || byte == '\n')) {
            if (byte == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
            lines.emplace_back();
            continue;
        }
        if (byte == '&' && !(flags & kNoPrefix)) {
            if (k + 1 >= text.size()) break;  // a lone '&' at the end shows nothing
            auto next = uint8_t(text[++k]);
            lines.back().push_back({next, next != '&'});
            continue;
        }
        lines.back().push_back({byte, false});
    }
    return lines;
}

int Advance(Font& font, uint8_t byte) { return font.GlyphOf(byte).advance; }

int WidthOf(Font& font, const ShownLine& line, size_t from, size_t to) {
    int w = 0;
    for (size_t k = from; k < to; ++k) w += Advance(font, line[k].byte);
    return w;
}

// Greedy word wrap.  Spaces at a break are dropped; a word wider than the whole width is
// broken between letters, as the multi-line edit does, so no text runs out of its box
// sideways.
std::vector<ShownLine> Wrap(Font& font, const ShownLine& line, int width) {
    std::vector<ShownLine> out;
    size_t start = 0, n = line.size();
    auto isSpace = [&](size_t k) { return line[k].byte == ' '; };
    if (n == 0) return {ShownLine{}};
    while (start < n) {
        size_t end = start;        // one past the last character that fits
        size_t lastBreak = start;  // one past the last word that fits whole
        int used = 0;
        while (end < n) {
            int w = Advance(font, line[end].byte);
            if (used + w > width && !isSpace(end)) break;
            used += w;
            ++end;
            if (end < n && isSpace(end)) lastBreak = end;
        }
        if (end == n) {
            lastBreak = n;
        } else if (lastBreak == start) {
            // Not even one word fits: break it where the width ends (one letter at least).
            lastBreak = std::max(end, start + 1);
        }
        size_t trimmed = lastBreak;
        while (trimmed > start && isSpace(trimmed - 1)) --trimmed;
        out.emplace_back(line.begin() + std::ptrdiff_t(start),
                         line.begin() + std::ptrdiff_t(trimmed));
        start = lastBreak;
        while (start < n && isSpace(start)) ++start;
    }
    return out;
}

std::vector<ShownLine> Layout(Font& font, std::string_view text, int width, unsigned flags) {
    auto hard = SplitLines(text, flags);
    if (!(flags & kWordBreak) || (flags & kVCenter)) return hard;
    std::vector<ShownLine> lines;
    for (const auto& line : hard) {
        auto wrapped = Wrap(font, line, std::max(width, 0));
        lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    }
    return lines;
}

void DrawGlyph(Surface& s, const Glyph& g, int penX, int baseline, Color c) {
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.ink[size_t(y) * size_t(g.width) + size_t(x)])
                s.SetPixel(penX + g.left + x, baseline - g.top + y, c);
}

}  // namespace

BaseUnits MeasureFontBaseUnits() {
    Font* font = Font::Get(Face::Dialog);
    return font ? font->units() : BaseUnits{0, 0};
}

std::optional<LoadedFace> FaceInUse(Face face) {
    Font* font = Font::Get(face);
    if (!font) return std::nullopt;
    return font->source();
}

int LineHeight(Face face) {
    Font* font = Font::Get(face);
    return font ? font->height() : kWantedUnits.y;
}

int TextWidth(std::string_view cp1252, unsigned flags, Face face) {
    Font* font = Font::Get(face);
    if (!font) return 0;
    int widest = 0;
    for (const auto& line : SplitLines(cp1252, flags & ~unsigned(kWordBreak)))
        widest = std::max(widest, WidthOf(*font, line, 0, line.size()));
    return widest;
}

std::vector<std::string> WrapText(std::string_view cp1252, int width, Face face) {
    std::vector<std::string> out;
    Font* font = Font::Get(face);
    if (!font) return out;
    for (const auto& line : Layout(*font, cp1252, width, kWordBreak | kNoPrefix)) {
        std::string text;
        for (const Shown& ch : line) text.push_back(char(ch.byte));
        out.push_back(std::move(text));
    }
    return out;
}

int DrawText(Surface& s, const Rect& r, std::string_view cp1252, Color c, unsigned flags,
             Face face) {
    Font* font = Font::Get(face);
    if (!font) return 0;
    auto lines = Layout(*font, cp1252, r.width(), flags);
    const int lineHeight = font->height();
    int y = r.top;
    if (flags & kVCenter) y = r.top + (r.height() - lineHeight) / 2;

    Rect saved = s.clip();
    s.SetClip({std::max(r.left, saved.left), std::max(r.top, saved.top),
               std::min(r.right, saved.right), std::min(r.bottom, saved.bottom)});
    for (const auto& line : lines) {
        if (y >= r.bottom) break;  // the rest is hidden below the box
        int width = WidthOf(*font, line, 0, line.size());
        int x = r.left;
        if (flags & kCenter) x = r.left + (r.width() - width) / 2;
        else if (flags & kRight) x = r.right - width;
        int baseline = y + font->ascent();
        for (const Shown& ch : line) {
            const Glyph& g = font->GlyphOf(ch.byte);
            DrawGlyph(s, g, x, baseline, c);
            if (ch.underlined) s.HLine(x, x + g.advance, baseline + 1, c);
            x += g.advance;
        }
        y += lineHeight;
    }
    s.SetClip(saved);
    return int(lines.size()) * lineHeight;
}

}  // namespace win31::gdi
