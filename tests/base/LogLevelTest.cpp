/*
 * Checks both directions between LogLevel values and their names. GetLogLevelName gives an
 * upper-case name for each value from 1 to 10 and "unknown" for anything outside that range,
 * including 0 and negatives. ParseLogLevelName accepts those ten names in any letter case, fails
 * on everything else and then leaves its output argument untouched.
 */
#include <gtest/gtest.h>

#include "base/LogLevel.h"

namespace wendra {
namespace {

TEST(LogLevelTest, NamesOfAllValuesAndOutsiders) {
    // Each row pairs a raw integer, cast to LogLevel so out-of-range values can be tried, with the
    // expected name; -1, 0, 11 and 1000 probe both sides of the 1..10 range.
    const struct {
        int value;
        const char* name;
    } cases[] = {{-1, "unknown"}, {0, "unknown"}, {1, "CRITICAL"}, {2, "ERROR"},     {3, "WARNING"},
                 {4, "END"},      {5, "START"},   {6, "STEP"},     {7, "INFO"},      {8, "DETAIL"},
                 {9, "DEBUG"},    {10, "TRACE"},  {11, "unknown"}, {1000, "unknown"}};
    for (const auto& c : cases) {
        // Streaming the value identifies the failing row, since several rows share the name
        // "unknown".
        EXPECT_STREQ(GetLogLevelName(static_cast<LogLevel>(c.value)), c.name) << c.value;
    }
}

TEST(LogLevelTest, ParsesNamesWithoutRegardToCaseAndRejectsOthers) {
    const struct {
        const char* text;
        bool known;
        LogLevel level;
    } cases[] = {
        {"TRACE", true, LogLevel::Trace},       {"trace", true, LogLevel::Trace},
        {"Debug", true, LogLevel::Debug},       {"dEtAiL", true, LogLevel::Detail},
        {"info", true, LogLevel::Info},         {"step", true, LogLevel::Step},
        {"START", true, LogLevel::Start},       {"end", true, LogLevel::End},
        {"Warning", true, LogLevel::Warning},   {"error", true, LogLevel::Error},
        {"critical", true, LogLevel::Critical}, {"unknown", false, LogLevel::Warning},
        {"", false, LogLevel::Warning},         {"INF", false, LogLevel::Warning},
        {"TRACE ", false, LogLevel::Warning},   {"10", false, LogLevel::Warning},
    };
    for (const auto& c : cases) {
        // Preset to Warning so a failed parse is seen to leave the output unchanged, which is why
        // every rejected row, even "unknown" itself, expects Warning.
        LogLevel level = LogLevel::Warning;
        EXPECT_EQ(ParseLogLevelName(c.text, level), c.known) << c.text;
        EXPECT_EQ(level, c.level) << c.text;
    }
}

}  // namespace
}  // namespace wendra
