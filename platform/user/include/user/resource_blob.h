// The binary form of a module's resources: written by the resource compiler (tools/rc) at
// build time, read by the registry (resource.cpp) at start-up.  Both sides take every
// number below from here, so the two cannot drift apart.  Header-only and free of the
// rest of the window system, so that a build tool can include it.
//
// Layout of a blob (all numbers little-endian):
//
//   header      "W31R", u16 version (1), u16 count
//   directory   count entries of 12 bytes: u16 type, u16 id, u32 offset, u32 size, where
//               offset counts from the start of the blob and no two entries share a
//               (type, id)
//   data        the resources, each starting on a 4-byte boundary
//
// Resource types and their data:
//
//   3  icon        one icon image as an .ico file holds it: BITMAPINFOHEADER (biHeight is
//                  twice the height), colour table, XOR bits, AND mask
//   5  dialog      the dialog template of the 16-bit system: u32 style, u8 item count,
//                  u16 x, y, cx, cy, menu, class, caption (each a NUL-terminated string;
//                  menu and class may be 0xFF and a u16 ordinal instead), and when the
//                  style has DS_SETFONT u16 point size and the face name; then each item:
//                  u16 x, y, cx, cy, u16 id, u32 style, class (one byte 0x80 BUTTON,
//                  0x81 EDIT, 0x82 STATIC, 0x83 LISTBOX, 0x84 SCROLLBAR, 0x85 COMBOBOX, or
//                  a NUL-terminated name), text (NUL-terminated, or 0xFF and a u16
//                  ordinal), u8 length of creation data and that many bytes
//   14 icon group  u16 0, u16 1, u16 count, then count entries of 14 bytes: u8 width,
//                  u8 height, u8 colour count, u8 0, u16 planes, u16 bit count,
//                  u32 image size, u16 id of the icon (type 3) holding the image
//   15 name table  u16 count, then count entries: u16 type, u16 id, u8 length and that
//                  many bytes of the name in upper case
//
// Resource numbers start at 1 within each type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace win31::user::blob {

inline constexpr std::string_view kSignature = "W31R";
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 8;           // signature, version, count
inline constexpr size_t kDirectoryEntrySize = 12;  // type, id, offset, size
inline constexpr size_t kAlignment = 4;            // of each resource's data

inline constexpr uint16_t kTypeIcon = 3;
inline constexpr uint16_t kTypeDialog = 5;
inline constexpr uint16_t kTypeIconGroup = 14;
inline constexpr uint16_t kTypeNameTable = 15;
inline constexpr uint16_t kNameTableId = 1;  // a blob holds at most one name table

// DS_SETFONT: a template with this style carries a point size and a face name.
inline constexpr uint32_t kStyleSetFont = 0x40;

// A menu, class or text given by number: this byte, then the u16 ordinal.
inline constexpr uint8_t kOrdinalMark = 0xFF;

// A control of a predefined class stores one byte, kFirstClassCode + its index here.
inline constexpr uint8_t kFirstClassCode = 0x80;
inline constexpr std::array<std::string_view, 6> kPredefinedClasses = {
    "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

// An icon group starts with u16 kIconGroupReserved, u16 kIconGroupType, u16 count.
inline constexpr uint16_t kIconGroupReserved = 0;
inline constexpr uint16_t kIconGroupType = 1;

inline constexpr size_t kMaxNameLength = 255;  // the name table stores a u8 length

}  // namespace win31::user::blob
