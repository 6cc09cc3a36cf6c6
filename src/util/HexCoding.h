#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// Two digits per byte, most significant nibble first, no separators.
std::string ToHexLower(std::span<const std::uint8_t> bytes);
std::string ToHexUpper(std::span<const std::uint8_t> bytes);

// floor(L / 2) bytes for a text of L characters. Each pair of characters is read like strtoul with
// base 16: leading white space and one plus sign are skipped, reading stops at the first non-digit,
// no digit at all gives 0. An odd last character is ignored. A character is a code point, so a
// non-ASCII character counts once (and is never a digit).
std::vector<std::uint8_t> HexToBytes(std::string_view hexText);
std::vector<std::uint8_t> HexToBytes(std::u16string_view hexText);

}  // namespace wendra
