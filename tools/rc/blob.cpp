// The binary form read by platform/user/resource.cpp; its layout is in
// platform/user/include/user/resource_blob.h.
#include <algorithm>
#include <set>

#include "rc.h"
#include "user/resource_blob.h"

namespace rc {
namespace {

using namespace win31::user::blob;

// Collects bytes in little-endian order whatever the host's own order: U16(0x1234) appends 34 12.
// The file name is held by reference for error messages, so it must outlive the writer.
class Writer {
public:
    explicit Writer(const std::string& file) : file_(file) {}
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Str(const std::string& s, std::string_view what) {
        if (s.find('\0') != std::string::npos)
            throw CompileError{file_, 0,
                               std::string(what) + " '" + s.c_str() + "' contains a NUL byte"};
        bytes.insert(bytes.end(), s.begin(), s.end());
        U8(0);
    }
    // A menu or class given by number is a mark and the number, as in the templates of the time.
    void NameOrOrdinal(const std::string& s, std::string_view what) {
        // The parser turns MENU 7 into "#7", which is written as the mark, then 07 00. A name
        // token cannot begin with '#', so a menu given by name takes the other branch, and an
        // absent menu becomes a lone NUL.
        if (s.size() > 1 && s[0] == '#') {
            U8(kOrdinalMark);
            U16(static_cast<uint16_t>(std::stoul(s.substr(1))));
        } else {
            Str(s, what);
        }
    }
    std::vector<uint8_t> bytes;

private:
    const std::string& file_;
};

// The comparison is exact, which works because the parser has already put the predefined class
// names in upper case. Zero means no match, so the caller writes the name itself.
uint8_t PredefinedClass(const std::string& cls) {
    for (size_t i = 0; i < kPredefinedClasses.size(); ++i)
        if (cls == kPredefinedClasses[i]) return static_cast<uint8_t>(kFirstClassCode + i);
    return 0;
}

std::vector<uint8_t> EncodeDialog(const DialogDef& d, const std::string& file) {
    // The count is stored in one byte.
    if (d.controls.size() > 255)
        throw CompileError{file, d.line,
                           "dialog '" + d.name.Display() + "' has more than 255 controls"};
    Writer w(file);
    w.U32(d.style);
    w.U8(static_cast<uint8_t>(d.controls.size()));
    for (int16_t v : {d.x, d.y, d.cx, d.cy}) w.U16(static_cast<uint16_t>(v));
    w.NameOrOrdinal(d.menu, "menu");
    w.Str(d.cls, "class");
    w.Str(d.caption, "caption");
    // The style bit, not hasFont, decides here, so the style already written above tells a reader
    // whether these two fields follow.
    if (d.style & kStyleSetFont) {
        w.U16(d.pointSize);
        w.Str(d.face, "font name");
    }
    for (const ControlDef& c : d.controls) {
        for (int16_t v : {c.x, c.y, c.cx, c.cy}) w.U16(static_cast<uint16_t>(v));
        w.U16(static_cast<uint16_t>(c.id));
        w.U32(c.style);
        if (uint8_t code = PredefinedClass(c.cls)) w.U8(code);
        else w.Str(c.cls, "class");
        w.Str(c.text, "control text");
        w.U8(0);  // no creation data
    }
    // A member is not moved from implicitly on return; without std::move the bytes would be
    // copied.
    return std::move(w.bytes);
}

// Numbered resources keep their number; named ones take the lowest numbers left, in order.
template <typename Def>
std::vector<uint16_t> AssignIds(const std::vector<Def>& defs, const std::string& file) {
    // Numbers given in the script are gathered first, so that a name early in the list cannot take
    // one used further down. Name, 1, name, 3 gives 2, 1, 4, 3.
    std::set<uint16_t> taken;
    for (const Def& d : defs)
        if (d.name.numeric) taken.insert(d.name.number);
    std::vector<uint16_t> ids;
    uint32_t next = 1;
    for (const Def& d : defs) {
        if (d.name.numeric) {
            ids.push_back(d.name.number);
            continue;
        }
        while (taken.contains(static_cast<uint16_t>(next))) ++next;
        // At 0x10000 the cast in the loop above yields 0, which is never taken because the parser
        // refuses resource number 0. The loop therefore ends and the overflow is caught here.
        if (next > 0xFFFF) throw CompileError{file, 0, "too many resources"};
        ids.push_back(static_cast<uint16_t>(next));
        taken.insert(static_cast<uint16_t>(next));
    }
    return ids;
}

// One directory line and its data, held until the number of entries, and with it the first data
// offset, is known.
struct Entry {
    uint16_t type, id;
    std::vector<uint8_t> data;
};

}  // namespace

std::vector<uint8_t> EncodeResources(const Script& script, const std::string& file) {
    std::vector<Entry> entries;
    Writer names(file);
    uint16_t nameCount = 0;
    // Appends type, id, length and the bare characters to the name table under construction.
    // Numbered resources need no line there, as their id is their name.
    auto bindName = [&](const ResourceName& n, uint16_t type, uint16_t id) {
        if (n.numeric) return;
        if (n.text.size() > kMaxNameLength)
            throw CompileError{file, 0, "resource name '" + n.text + "' is too long"};
        names.U16(type);
        names.U16(id);
        names.U8(static_cast<uint8_t>(n.text.size()));
        names.bytes.insert(names.bytes.end(), n.text.begin(), n.text.end());
        ++nameCount;
    };

    std::vector<uint16_t> dialogIds = AssignIds(script.dialogs, file);
    for (size_t i = 0; i < script.dialogs.size(); ++i) {
        entries.push_back({kTypeDialog, dialogIds[i], EncodeDialog(script.dialogs[i], file)});
        bindName(script.dialogs[i].name, kTypeDialog, dialogIds[i]);
    }

    std::vector<uint16_t> groupIds = AssignIds(script.icons, file);
    // Image ids run on across all icon groups, since each image becomes a resource of its own and
    // two groups must not share an id.
    uint32_t nextImage = 1;
    for (size_t i = 0; i < script.icons.size(); ++i) {
        const IconDef& icon = script.icons[i];
        Writer group(file);
        group.U16(kIconGroupReserved);
        group.U16(kIconGroupType);
        group.U16(static_cast<uint16_t>(icon.images.size()));
        for (const IconImage& image : icon.images) {
            if (nextImage > 0xFFFF) throw CompileError{file, 0, "too many icon images"};
            uint16_t imageId = static_cast<uint16_t>(nextImage++);
            group.U8(image.width);
            group.U8(image.height);
            group.U8(image.colorCount);
            group.U8(0);
            group.U16(image.planes);
            group.U16(image.bitCount);
            group.U32(static_cast<uint32_t>(image.bytes.size()));
            // The group refers to its image by id, where the .ico directory holds a file offset.
            group.U16(imageId);
            entries.push_back({kTypeIcon, imageId, image.bytes});
        }
        entries.push_back({kTypeIconGroup, groupIds[i], std::move(group.bytes)});
        bindName(icon.name, kTypeIconGroup, groupIds[i]);
    }

    // The count precedes the lines but is known only now, so the table is put together in a second
    // writer. A script without names gets no table.
    if (nameCount > 0) {
        Writer table(file);
        table.U16(nameCount);
        table.bytes.insert(table.bytes.end(), names.bytes.begin(), names.bytes.end());
        entries.push_back({kTypeNameTable, kNameTableId, std::move(table.bytes)});
    }
    if (entries.size() > 0xFFFF) throw CompileError{file, 0, "too many resources"};

    Writer out(file);
    for (char c : kSignature) out.U8(static_cast<uint8_t>(c));
    out.U16(kVersion);
    out.U16(static_cast<uint16_t>(entries.size()));
    // Counted in 64 bits so that the size test after the loop sees the true end even when an
    // offset written below has been cut to 32 bits.
    uint64_t offset = kHeaderSize + kDirectoryEntrySize * entries.size();
    for (const Entry& e : entries) {
        out.U16(e.type);
        out.U16(e.id);
        out.U32(static_cast<uint32_t>(offset));
        out.U32(static_cast<uint32_t>(e.data.size()));
        offset += e.data.size();
        // Keep each resource aligned so that a reader may view an image's header in place.
        offset = (offset + kAlignment - 1) & ~uint64_t{kAlignment - 1};
    }
    // Offsets only grow, so testing the last one covers all those before it.
    if (offset > 0xFFFFFFFFull) throw CompileError{file, 0, "resources too large"};
    for (const Entry& e : entries) {
        out.bytes.insert(out.bytes.end(), e.data.begin(), e.data.end());
        while (out.bytes.size() % kAlignment) out.U8(0);
    }
    return std::move(out.bytes);
}

}  // namespace rc
