/*
 * Measures UTF-8 text in terminal columns and shortens it to fit. Decode walks the bytes one code
 * point at a time and reports how many bytes it used. Of(char32_t) maps each code point to 0, 1 or
 * 2 columns through two sorted range tables. Of(text), Cut and ElideMiddle all step through text
 * with that pair. ElideMiddle measures first, then splits the text into pieces and keeps pieces
 * from both ends around an ellipsis.
 */
#include "frontend/DisplayWidth.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace wendra::frontend {
namespace {

// Bounds are inclusive: first and last both belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks and other characters that take no column of their own (the common blocks).
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x0900, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x202A, 0x202E},   {0x2060, 0x2064},   {0x20D0, 0x20F0},   {0x302A, 0x302D},   {0x3099, 0x309A},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0x1D167, 0x1D169}, {0x1D173, 0x1D182},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji that terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Both tables must stay sorted by first with no overlaps inside a table. upper_bound finds the
// first range starting after c, and only the range before it can hold c. Example: 0x0301 lands
// before {0x0483,0x0489}, the range before it is {0x0300,0x036F}, and 0x0301 <= 0x036F, so it is
// found.
bool InTable(char32_t c, const Range* begin, const Range* end) {
    const Range* at =
        std::upper_bound(begin, end, c, [](char32_t value, const Range& r) { return value < r.first; });
    return at != begin && c <= std::prev(at)->last;
}

// Decodes the character at text[i]; `length` is how many bytes it takes. An invalid sequence is
// one byte of its own, reported as U+FFFD.
char32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count = 0;
    char32_t value = 0;
    char32_t least = 0;
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start two-, three- and four-byte sequences. A
    // stray continuation byte, or a lead of 0xF8 and above, becomes U+FFFD.
    if ((lead & 0xE0) == 0xC0) {
        count = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return 0xFFFD;
    }
    // The last continuation byte would sit at i + count, so a sequence cut off by the end of the
    // text is invalid.
    if (i + count >= text.size()) return 0xFFFD;
    for (std::size_t k = 1; k <= count; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
    // surrogates. length stays 1 in those cases, so the next byte is decoded afresh. Example: C3
    // A9 gives 3 << 6 | 0x29 = 0xE9 with length 2.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    length = count + 1;
    return value;
}

}  // namespace

int CDisplayWidth::Of(char32_t c) {
    if (c == 0) return 0;
    // NUL, C0 controls, DEL and C1 controls take no column.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    // Below U+0300 nothing lies in either table, so the searches are skipped.
    if (c < 0x300) return 1;
    // The zero-width table goes first because the tables overlap: 0x302A lies inside the wide
    // range 0x2E80-0x303E and must count 0.
    if (InTable(c, std::begin(kZeroWidth), std::end(kZeroWidth))) return 0;
    if (InTable(c, std::begin(kWide), std::end(kWide))) return 2;
    return 1;
}

std::size_t CDisplayWidth::Of(std::string_view text) {
    std::size_t columns = 0;
    // Decode sets length before i advances, and length is at least 1, so every step moves forward.
    for (std::size_t i = 0, length = 0; i < text.size(); i += length)
        columns += static_cast<std::size_t>(Of(Decode(text, i, length)));
    return columns;
}

std::string CDisplayWidth::Cut(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const std::size_t width = static_cast<std::size_t>(Of(Decode(text, i, length)));
        // Stops before the first character that does not fit. Zero-width characters right after
        // the last fitting one still fit and stay attached. Example: "日本語" (2+2+2) cut to 5
        // columns keeps "日本".
        if (used + width > columns) return std::string(text.substr(0, i));
        used += width;
    }
    return std::string(text);
}

std::string CDisplayWidth::ElideMiddle(std::string_view text, std::size_t columns) {
    // Measuring first returns a fitting text unchanged, with no ellipsis.
    if (Of(text) <= columns) return std::string(text);
    // With no column at all, even the ellipsis does not fit.
    if (columns == 0) return {};
    // The characters with their widths, to take from both ends.
    struct Piece {
        std::string_view bytes;
        std::size_t width;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const char32_t c = Decode(text, i, length);
        pieces.push_back({text.substr(i, length), static_cast<std::size_t>(Of(c))});
    }
    // columns is at least 1 here, so room cannot wrap below zero.
    const std::size_t room = columns - 1;  // the ellipsis takes one
    std::size_t headWidth = 0;
    std::size_t tailWidth = 0;
    std::size_t head = 0;
    std::size_t tail = pieces.size();
    // From both ends in turn, the shorter side first, while there is room.
    const auto fits = [&](std::size_t index) { return headWidth + tailWidth + pieces[index].width <= room; };
    while (head < tail) {
        // The narrower side takes the next piece, with the head winning a tie. If that piece does
        // not fit, the other side is tried, then the head again. Example: "abcdefgh" in 5 columns
        // leaves room 4 and takes a, h, b, g, giving "ab…gh".
        const bool front = headWidth <= tailWidth;
        if (front && fits(head)) {
            headWidth += pieces[head++].width;
        } else if (fits(tail - 1)) {
            tailWidth += pieces[--tail].width;
        } else if (fits(head)) {
            headWidth += pieces[head++].width;
        } else {
            // Stops when neither end fits. Zero-width pieces always fit, so marks at the cut edges
            // are kept.
            break;
        }
    }
    std::string result;
    for (std::size_t k = 0; k < head; ++k)
        result += pieces[k].bytes;
    // The ellipsis U+2026 is in neither table, so it takes exactly the one column set aside in
    // room.
    result += "\u2026";
    for (std::size_t k = tail; k < pieces.size(); ++k)
        result += pieces[k].bytes;
    return result;
}

}  // namespace wendra::frontend
