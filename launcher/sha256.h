// SHA-256 of a byte string, as 64 lower-case hex digits: how the install record names the
// content of a file it put in place.
#pragma once

#include <string>
#include <string_view>

namespace klw {

std::string Sha256Hex(std::string_view data);

// The same without the processor's SHA instructions, whatever it has.
std::string Sha256HexPortable(std::string_view data);

}  // namespace klw
