// szdd_encoder - writes the SZDD compressed format that platform/lzexpand expands.
//
// Greedy LZSS with a hash-chain match finder: matches of 3 to 18 bytes taken from the
// last 4,095 bytes, in the window conventions of the format (spaces, first write at
// 4,096 - 16).  Inputs of 4 GiB or more do not fit the header's length and are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace win31::szdd {

// The whole compressed file: header (with missingChar, the last character of the name
// the compressed file stands for) and data; nullopt when the input is too long.
std::optional<std::vector<uint8_t>> Compress(std::span<const uint8_t> input, char missingChar);

}  // namespace win31::szdd
