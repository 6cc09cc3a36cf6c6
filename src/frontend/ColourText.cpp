/*
 * Reads a hexadecimal colour text into an RgbColour through MakeRgb, in one pass each of
 * upper-casing, prefix removal and digit packing.
 */
#include "frontend/ColourText.h"

#include <cstdint>
#include <string>

namespace wendra::frontend {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

RgbColour ParseColor(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    // Upper-casing first lets "0x" and lower-case digits pass the same tests.
    for (const char c : text)
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Every prefix goes, wherever it stands: "0X" pairs first, then the "#" signs.
    std::string cleaned;
    cleaned.reserve(upper.size());
    for (std::size_t i = 0; i < upper.size(); ++i) {
        // A '0' before an 'X' is dropped anywhere in the text, so "A0XB" reads as "AB".
        if (upper[i] == '0' && i + 1 < upper.size() && upper[i + 1] == 'X') {
            ++i;
            continue;
        }
        cleaned += upper[i];
    }
    std::string digits;
    for (const char c : cleaned)
        if (c != '#') digits += c;

    std::uint8_t parts[3] = {0, 0, 0};
    int count = 0;
    for (const char c : digits) {
        if (c == ' ' || c == '\t') continue;
        const int value = HexValue(c);
        if (value < 0) break;
        // Each digit shifts into its pair: "#67B8ED" gives red 6*16+7 = 0x67. Digits past the
        // sixth are counted but not stored.
        if (count < 6) parts[count / 2] = static_cast<std::uint8_t>(parts[count / 2] * 16 + value);
        ++count;
    }
    return MakeRgb(parts[0], parts[1], parts[2]);
}

}  // namespace wendra::frontend
