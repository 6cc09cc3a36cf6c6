/*
 * Turns a byte count into short text with decimal units by dividing by 1000 and trimming the fixed
 * two-decimal form.
 */
#include "util/FormatSize.h"

#include <charconv>
#include <iterator>

namespace wendra {

std::string FormatSize(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {" Byte", " KB", " MB", " GB", " TB", " PB", " EB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value > 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    // to_chars rounds like printf("%.2lf") but never looks at the locale.
    char text[32];
    // Rounding happens after the unit is chosen: 999999 becomes 999.999, stays in KB and prints as
    // "1000 KB".
    const auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
    std::string out(text, result.ptr);
    // Two decimals are always printed, so trimming zeros stops at the point at the latest.
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out + kUnits[unit];
}

}  // namespace wendra
