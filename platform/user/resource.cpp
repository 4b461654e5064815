// The resource registry: blobs written by tools/rc, embedded in the executable and
// registered from a static initialiser of the generated source.  Their layout is in
// resource_blob.h.
//
// A blob is checked whole when it registers; a damaged one is refused with a reason and
// never read outside its bounds.
// A registered blob is referred to, not copied (icon images are handed out in place), so
// it must live as long as the program: the generated sources hold it in static storage.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/text.h"
#include "user/resource.h"
#include "user/resource_blob.h"
#include "user/user.h"

namespace win31::user::res {
namespace {

using namespace blob;

// Thrown by the parsing code to refuse a whole blob. It does not derive from std::exception, so
// ParseBlob and RegisterResources catch it separately and pass its reason on.
struct Damaged {
    std::string reason;
};

// A bounded view over one resource: every read checks that it stays inside.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

    uint8_t U8() {
        Need(1);
        return bytes_[pos_++];
    }
    uint16_t U16() {
        Need(2);
        uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    // The low half is read in a statement of its own because the operands of | have no fixed order
    // of evaluation. Bytes 78 56 34 12 give 0x12345678.
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    // The terminator is searched for inside the view, so a string without one is refused instead
    // of running into the next resource. pos_ ends just past the terminator, which at most equals
    // the size.
    std::string Str() {
        auto rest = bytes_.subspan(pos_);
        auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
        if (nul == rest.end()) throw Damaged{std::string(what_) + ": unterminated string"};
        std::string s(rest.begin(), nul);
        pos_ += s.size() + 1;
        return s;
    }
    // An ordinal becomes text in the form KeyOf reads back: the mark followed by the 16-bit number
    // 5 gives "#5". Without the mark, the same byte is the first character of a string.
    std::string NameOrOrdinal() {
        Need(1);
        if (bytes_[pos_] == kOrdinalMark) {
            ++pos_;
            return "#" + std::to_string(U16());
        }
        return Str();
    }
    void Skip(size_t n) {
        Need(n);
        pos_ += n;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    // Compares against what is left instead of computing pos_ + n, which could wrap for a huge n.
    // The subtraction cannot wrap, because pos_ never passes the size.
    void Need(size_t n) const {
        if (bytes_.size() - pos_ < n) throw Damaged{std::string(what_) + ": truncated"};
    }
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    const char* what_;
};

// Fields are read strictly in stored order, since the reader has no way back; the item count sits
// between the style and the position. The font fields are present only when the style has
// kStyleSetFont, so reading them unconditionally would shift what follows.
DialogTemplate ParseDialog(std::span<const uint8_t> data) {
    Reader r(data, "dialog");
    DialogTemplate d;
    d.style = r.U32();
    size_t count = r.U8();
    d.x = r.I16();
    d.y = r.I16();
    d.cx = r.I16();
    d.cy = r.I16();
    d.menu = r.NameOrOrdinal();
    d.cls = r.NameOrOrdinal();
    d.caption = r.Str();
    if (d.style & kStyleSetFont) {
        d.pointSize = r.I16();
        d.fontName = r.Str();
    }
    for (size_t n = 0; n < count; ++n) {
        DialogItem item;
        item.x = r.I16();
        item.y = r.I16();
        item.cx = r.I16();
        item.cy = r.I16();
        item.id = r.I16();
        item.style = r.U32();
        // A copy of the reader looks at the class byte without moving r. A value from
        // kFirstClassCode up is an index into kPredefinedClasses and takes one byte; a lower one
        // is the start of a class name, which Str must read from its first character.
        Reader peek = r;
        uint8_t code = peek.U8();
        if (code >= kFirstClassCode) {
            if (code >= kFirstClassCode + kPredefinedClasses.size())
                throw Damaged{"dialog: unknown control class"};
            item.cls = kPredefinedClasses[code - kFirstClassCode];
            r.U8();
        } else {
            item.cls = r.Str();
        }
        item.text = r.NameOrOrdinal();
        // The inner read runs first, so the skip starts after the length byte and passes over that
        // many bytes of extra item data, which are not kept.
        r.Skip(r.U8());
        d.items.push_back(std::move(item));
    }
    // Leftover bytes mean the item count and the data disagree, so the dialog is refused rather
    // than shown with items missing.
    if (!r.AtEnd()) throw Damaged{"dialog: bytes after the last item"};
    return d;
}

struct Module {
    std::map<uint16_t, DialogTemplate> dialogs;
    // The key is the number of the group, not of the icon image chosen from it. The spans point
    // into the registered blob.
    std::map<uint16_t, std::span<const uint8_t>> iconGroupImage;  // the image each group shows
    std::map<std::string, uint16_t> dialogNames, iconNames;
};

// Of the images in a group, the one a 32 x 32 desktop shows: 32 x 32 if there is one, the
// fewest colours above 16 last; otherwise the first.
std::span<const uint8_t> ChooseImage(std::span<const uint8_t> group,
                                     const std::map<uint16_t, std::span<const uint8_t>>& icons) {
    Reader r(group, "icon group");
    if (r.U16() != kIconGroupReserved || r.U16() != kIconGroupType)
        throw Damaged{"icon group: bad header"};
    size_t count = r.U16();
    if (count == 0) throw Damaged{"icon group: no images"};
    std::span<const uint8_t> chosen;
    // Starts below the lowest score, so the first entry is always taken and chosen is set whenever
    // the loop ends normally.
    int chosenScore = -1;
    for (size_t n = 0; n < count; ++n) {
        uint8_t width = r.U8(), height = r.U8();
        r.Skip(2);
        r.U16();
        uint16_t bits = r.U16();
        uint32_t size = r.U32();
        uint16_t id = r.U16();
        auto it = icons.find(id);
        if (it == icons.end()) throw Damaged{"icon group: names a missing icon"};
        if (it->second.size() != size) throw Damaged{"icon group: image size disagrees"};
        if (size < 40) throw Damaged{"icon: too short for its header"};
        // A 4-bit 32 x 32 image scores 3, any other 32 x 32 scores 2, the first entry of another
        // size 1 and later ones 0. For 16 x 16, 32 x 32 at 8 bits, 32 x 32 at 4 bits the scores
        // are 1, 2, 3 and the third wins. The strict comparison below keeps the earlier entry on a
        // tie.
        int score = (width == 32 && height == 32) ? (bits == 4 ? 3 : 2) : (n == 0 ? 1 : 0);
        if (score > chosenScore) {
            chosen = it->second;
            chosenScore = score;
        }
    }
    if (!r.AtEnd()) throw Damaged{"icon group: bytes after the last entry"};
    return chosen;
}

// Works from the outside in: header, directory bounds, resource bounds, then contents. Any failure
// throws, so a caller gets a complete Module or none.
Module Parse(std::span<const uint8_t> blob) {
    Reader header(blob, "blob");
    if (blob.size() < kHeaderSize ||
        !std::equal(kSignature.begin(), kSignature.end(), blob.begin()))
        throw Damaged{"not a resource blob (bad signature)"};
    header.Skip(kSignature.size());
    if (uint16_t version = header.U16(); version != kVersion)
        throw Damaged{"unsupported version " + std::to_string(version)};
    size_t count = header.U16();
    size_t directoryEnd = kHeaderSize + kDirectoryEntrySize * count;
    if (directoryEnd > blob.size()) throw Damaged{"directory runs past the end"};

    std::map<std::pair<uint16_t, uint16_t>, std::span<const uint8_t>> resources;
    for (size_t n = 0; n < count; ++n) {
        uint16_t type = header.U16(), id = header.U16();
        // Held in 64 bits so that the sum of two 32-bit values cannot wrap: offset 0xFFFFFFF0 with
        // size 0x20 would come to 0x10 in 32 bits and pass the check. An offset inside the header
        // or directory is refused as well.
        uint64_t offset = header.U32(), size = header.U32();
        if (offset < directoryEnd || offset + size > blob.size())
            throw Damaged{"resource " + std::to_string(type) + "/" + std::to_string(id) +
                          " lies outside the blob"};
        if (id == 0) throw Damaged{"resource number 0"};
        if (!resources.emplace(std::pair{type, id}, blob.subspan(offset, size)).second)
            throw Damaged{"resource " + std::to_string(type) + "/" + std::to_string(id) +
                          " appears twice"};
    }

    Module m;
    std::map<uint16_t, std::span<const uint8_t>> icons;
    // Icons are collected in a pass of their own, before the groups are resolved, so the result
    // does not depend on how the type numbers sort in the map. Resources of other types get no
    // parsing here.
    for (auto& [key, data] : resources) {
        if (key.first == kTypeDialog) m.dialogs.emplace(key.second, ParseDialog(data));
        if (key.first == kTypeIcon) icons.emplace(key.second, data);
    }
    for (auto& [key, data] : resources)
        if (key.first == kTypeIconGroup)
            m.iconGroupImage.emplace(key.second, ChooseImage(data, icons));

    // The table is optional; without it the resources are reachable by number alone. Names are
    // upper-cased here and KeyOf upper-cases what it is asked for, so "About" finds "ABOUT".
    if (auto table = resources.find({kTypeNameTable, kNameTableId}); table != resources.end()) {
        Reader r(table->second, "name table");
        size_t entries = r.U16();
        for (size_t n = 0; n < entries; ++n) {
            uint16_t type = r.U16(), id = r.U16();
            size_t length = r.U8();
            if (length == 0) throw Damaged{"name table: empty name"};
            std::string name;
            for (size_t i = 0; i < length; ++i) name += base::AsciiUpper(static_cast<char>(r.U8()));
            // A name must lead to a dialog or icon group already parsed from this blob, so an
            // entry of any other type is refused too.
            bool bound = (type == kTypeDialog && m.dialogs.contains(id)) ||
                         (type == kTypeIconGroup && m.iconGroupImage.contains(id));
            if (!bound) throw Damaged{"name table: '" + name + "' names a missing resource"};
            // Dialogs and icons have separate name spaces: one name may serve both, but two
            // dialogs whose names differ only in case count as a duplicate.
            auto& names = type == kTypeDialog ? m.dialogNames : m.iconNames;
            if (!names.emplace(name, id).second)
                throw Damaged{"name table: '" + name + "' appears twice"};
        }
        if (!r.AtEnd()) throw Damaged{"name table: bytes after the last entry"};
    }
    return m;
}

// The mutex guards modules. Searches run from the front, so when two modules define the same name
// or number, the one registered first answers.
struct Registry {
    std::mutex mutex;
    std::vector<Module> modules;  // in the order they registered
};

// Constructed on first use: the generated sources register from static initialisers that
// may run before this file's own.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// A name, "#number" or a MAKEINTRESOURCE value, as the resource functions of the time took.
struct Key {
    bool numeric = false;
    uint16_t number = 0;
    std::string name;
};

std::optional<Key> KeyOf(const char* name) {
    if (name == nullptr) return std::nullopt;
    Key key;
    auto value = reinterpret_cast<uintptr_t>(name);
    // A pointer value this small is the resource number itself, as MAKEINTRESOURCE makes it, and
    // must not be read as a string.
    if (value <= 0xFFFF) {
        key.numeric = true;
        key.number = static_cast<uint16_t>(value);
        return key;
    }
    std::string_view text(name);
    if (text.size() > 1 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        // Six characters leave at most five digits, so stoul cannot overflow; longer text gets
        // 0x10000 and is refused below. "#65535" is accepted, while "#0", "#65536" and "#000012"
        // give no key. "#12a" never gets here and is looked up as a name.
        unsigned long n = text.size() <= 6 ? std::stoul(std::string(text.substr(1))) : 0x10000;
        if (n == 0 || n > 0xFFFF) return std::nullopt;
        key.numeric = true;
        key.number = static_cast<uint16_t>(n);
        return key;
    }
    key.name = base::Upper(text);
    return key;
}

// A name is turned into a number through the same module's table, so it cannot pick up another
// module's resource. The result points into the map, so callers copy from it while they hold the
// registry lock.
template <typename Value>
const Value* Lookup(const std::map<std::string, uint16_t>& names,
                    const std::map<uint16_t, Value>& byId, const Key& key) {
    uint16_t id = key.number;
    if (!key.numeric) {
        auto it = names.find(key.name);
        if (it == names.end()) return nullptr;
        id = it->second;
    }
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &it->second;
}

}  // namespace

// Runs the same checks as registration but keeps nothing. error may be null and is written only on
// failure.
bool ParseBlob(std::span<const uint8_t> blob, std::string* error) {
    try {
        Parse(blob);
        return true;
    } catch (const Damaged& d) {
        if (error) *error = d.reason;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

// The template is copied out under the lock, so the caller's copy does not depend on the registry
// afterwards.
std::optional<DialogTemplate> FindDialog(const char* name) {
    auto key = KeyOf(name);
    if (!key) return std::nullopt;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const Module& m : registry.modules)
        if (const DialogTemplate* d = Lookup(m.dialogNames, m.dialogs, *key)) return *d;
    return std::nullopt;
}

// Returns a view of the blob's own bytes, not of the registry, so it stays valid after the lock is
// released.
std::optional<std::span<const uint8_t>> FindIcon(const char* name) {
    auto key = KeyOf(name);
    if (!key) return std::nullopt;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const Module& m : registry.modules)
        if (auto* image = Lookup(m.iconNames, m.iconGroupImage, *key)) return *image;
    return std::nullopt;
}

}  // namespace win31::user::res

namespace win31::user {

// Parsing is done before the lock is taken, and a refused blob leaves the registry as it was.
// Exceptions are turned into a message and false because one escaping a static initialiser would
// end the program.
bool RegisterResources(std::span<const uint8_t> blob) {
    try {
        res::Module module = res::Parse(blob);
        res::Registry& registry = res::TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.modules.push_back(std::move(module));
        return true;
    } catch (const res::Damaged& d) {
        std::fprintf(stderr, "resources: damaged resource blob refused: %s\n", d.reason.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resources: cannot register resources: %s\n", e.what());
    }
    return false;
}

}  // namespace win31::user
