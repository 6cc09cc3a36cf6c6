#pragma once

#include <string>
#include <string_view>

namespace wendra {

// Severity of a notification; lower is more severe. A target takes a text whose level is less than
// or equal to its threshold. Values outside 1..10 may be passed and are named "unknown".
enum class LogLevel : int {
    Critical = 1,
    Error = 2,
    Warning = 3,
    End = 4,
    Start = 5,
    Step = 6,
    Info = 7,
    Detail = 8,
    Debug = 9,
    Trace = 10,
};

constexpr int ToInt(LogLevel level) {
    return static_cast<int>(level);
}

// Upper-case name of the level, "unknown" for any other value.
const char* GetLogLevelName(LogLevel level);

// The level whose name equals the text without regard to case; false (level unchanged) otherwise.
bool ParseLogLevelName(std::string_view name, LogLevel& level);

// "[%<width>s] %s" with the level's name and the text.
std::string FormatTaggedLine(LogLevel level, int width, const std::string& text);

}  // namespace wendra
