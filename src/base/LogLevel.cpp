/*
 * Maps log levels to and from their upper-case names and builds the bracketed level tag that
 * notification targets put before a line. Both lookups use one name table indexed by level value
 * minus one, so the table's order must follow the enum values 1 to 10. Parsing compares ASCII
 * letters without regard to case.
 */
#include "base/LogLevel.h"

#include <array>
#include <cstdio>

namespace wendra {

namespace {

// Index i holds the name of level i + 1, so "CRITICAL" at index 0 is level 1.
constexpr std::array<const char*, 10> kNames = {"CRITICAL", "ERROR", "WARNING", "END",   "START",
                                                "STEP",     "INFO",  "DETAIL",  "DEBUG", "TRACE"};

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

const char* GetLogLevelName(LogLevel level) {
    const int value = ToInt(level);
    // Guards the table index: a value of 0 or 11 gives "unknown" instead of reading outside the
    // array.
    if (value < 1 || value > static_cast<int>(kNames.size())) return "unknown";
    return kNames[static_cast<std::size_t>(value - 1)];
}

bool ParseLogLevelName(std::string_view name, LogLevel& level) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const std::string_view candidate = kNames[i];
        // Only equal lengths are compared letter by letter, so the inner loop never reads past
        // either string.
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = ToUpperAscii(name[k]) == candidate[k];
        if (same) {
            // Turns the index back into a level: "debug" matches index 8 and gives level 9, Debug.
            level = static_cast<LogLevel>(static_cast<int>(i) + 1);
            return true;
        }
    }
    return false;
}

std::string FormatTaggedLine(LogLevel level, int width, const std::string& text) {
    // The tag is short; the text is appended as it is so that no length limit applies to it.
    char tag[64];
    // %*s right-aligns the name in `width` columns, so width 7 with "INFO" gives "[   INFO] ". A
    // name longer than the width is not cut.
    const int length = std::snprintf(tag, sizeof tag, "[%*s] ", width, GetLogLevelName(level));
    std::string line;
    // snprintf returns the length it would have written. The clamp keeps the copy within the
    // buffer's 63 characters, and a negative result leaves the tag empty.
    if (length > 0) line.assign(tag, static_cast<std::size_t>(length) < sizeof tag ? length : sizeof tag - 1);
    line += text;
    return line;
}

}  // namespace wendra
