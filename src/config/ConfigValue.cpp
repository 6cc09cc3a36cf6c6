/*
 * Parses integers from the start of configuration texts: blanks and one sign are skipped, digits
 * are read up to the first non-digit, and overflowing values are clamped; truth tests and text
 * replacement build on that.
 */
#include "config/ConfigValue.h"

#include <limits>

namespace wendra {
namespace {

// Skips leading blanks and reads the sign; returns the position of the first digit.
std::size_t ReadSign(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

// Digits from `i` on, clamped to `limit`.
std::uint64_t ReadDigits(std::string_view text, std::size_t i, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checks before multiplying: with limit 255, value 25 and digit 6, (255-6)/10 = 24 < 25,
        // so 256 would exceed the limit and the limit is returned.
        if (value > (limit - digit) / 10) return limit;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::int64_t ParseLeadingInteger(std::string_view text) {
    bool negative = false;
    const std::size_t start = ReadSign(text, negative);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may go one further, since -2^63 fits but 2^63 does not; that magnitude is
    // mapped to min explicitly, because negating it would overflow.
    const std::uint64_t magnitude = ReadDigits(text, start, negative ? kMax + 1 : kMax);
    if (!negative) return static_cast<std::int64_t>(magnitude);
    if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

int ParseLeadingInt(std::string_view text) {
    const std::int64_t value = ParseLeadingInteger(text);
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::uint64_t ParseLeadingUnsigned(std::string_view text) {
    bool negative = false;
    const std::size_t start = ReadSign(text, negative);
    const std::uint64_t value = ReadDigits(text, start, std::numeric_limits<std::uint64_t>::max());
    return negative ? 0 : value;
}

bool IsTrueValue(std::string_view value) {
    if (value.empty()) return false;
    if (value == "true") return true;
    // Other texts count when their leading number is positive: "2abc" is true, "0" and "false" are
    // false.
    return ParseLeadingInteger(value) > 0;
}

bool ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return false;
    bool replaced = false;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size())) {
        text.replace(pos, what.size(), with);
        replaced = true;
    }
    return replaced;
}

}  // namespace wendra
