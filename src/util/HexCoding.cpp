/*
 * Converts bytes to two-digit hexadecimal text and back. Decoding first turns its input into a
 * sequence of characters, one per UTF-8 code point or per UTF-16 code unit, then reads each pair
 * with the lenient rules of ParsePair.
 */
#include "util/HexCoding.h"

namespace wendra {
namespace {

std::string ToHex(std::span<const std::uint8_t> bytes, const char* digits) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first: byte 0xA7 becomes "a7" with the lower-case digits.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool IsCSpace(char32_t c) {
    // Covers the space plus tab, newline, vertical tab, form feed and carriage return, which lie
    // together in the range from '\t' to '\r'.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::uint8_t ParsePair(char32_t first, char32_t second) {
    const char32_t pair[2] = {first, second};
    std::size_t i = 0;
    while (i < 2 && IsCSpace(pair[i]))
        ++i;
    // Examples: " f" gives 15, "+a" gives 10, "a " gives 10 because the space ends the digits, and
    // "++" gives 0.
    if (i < 2 && pair[i] == '+') ++i;
    unsigned value = 0;
    for (; i < 2; ++i) {
        const int d = HexDigit(pair[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint8_t>(value);
}

template <typename Chars>
std::vector<std::uint8_t> PairsToBytes(const Chars& chars) {
    // Integer division drops an odd last character.
    std::vector<std::uint8_t> out(chars.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = ParsePair(chars[2 * i], chars[2 * i + 1]);
    return out;
}

}  // namespace

std::string ToHexLower(std::span<const std::uint8_t> bytes) {
    return ToHex(bytes, "0123456789abcdef");
}

std::string ToHexUpper(std::span<const std::uint8_t> bytes) {
    return ToHex(bytes, "0123456789ABCDEF");
}

std::vector<std::uint8_t> HexToBytes(std::string_view hexText) {
    // One entry per character: ASCII as itself, any multi-byte sequence as a non-digit.
    std::u32string chars;
    chars.reserve(hexText.size());
    for (char c : hexText) {
        const auto b = static_cast<unsigned char>(c);
        // A continuation byte right after a replacement belongs to the same multi-byte character
        // and is dropped. Example: "é1" (0xC3 0xA9 '1') becomes U+FFFD and '1', which gives the
        // single byte 0.
        if ((b & 0xC0u) == 0x80u && !chars.empty() && chars.back() == U'\uFFFD') continue;
        chars += b < 0x80 ? static_cast<char32_t>(b) : U'\uFFFD';
    }
    return PairsToBytes(chars);
}

std::vector<std::uint8_t> HexToBytes(std::u16string_view hexText) {
    // Each UTF-16 code unit counts as one character.
    return PairsToBytes(hexText);
}

}  // namespace wendra
