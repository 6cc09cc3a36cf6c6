/*
 * SafeFormat fills a format string, which may come from a translation, with the arguments it is
 * given. These tests pin down which conversions it recognises, what it leaves as plain text, and
 * how it prints each kind of argument. SafeFormat takes the arguments directly, while
 * SafeFormatArgs takes them as an array of FormatArg. Every result is compared with an exact
 * expected string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/SafeFormat.h"

namespace wendra {
namespace {

TEST(SafeFormatTest, SubstitutesTheExpectedConversions) {
    EXPECT_EQ(SafeFormat("Datei %s: %d von %u", "a.7z", 3, 7u), "Datei a.7z: 3 von 7");
    // The length modifiers change nothing in the output: each of these forms prints the plain
    // decimal value of its argument.
    EXPECT_EQ(SafeFormat("%ld/%lu/%lld/%llu/%i/%li", -5, 6, -7, 8, 9, 10), "-5/6/-7/8/9/10");
    EXPECT_EQ(SafeFormat("%ls!", std::string("wide")), "wide!");
    EXPECT_EQ(SafeFormat("100%% of %s", "x"), "100% of x");
    EXPECT_EQ(SafeFormat("%s%s", std::string_view("ab"), "cd"), "abcd");
    EXPECT_EQ(SafeFormat("no conversions"), "no conversions");
    EXPECT_EQ(SafeFormat(""), "");
    // The 64-bit extremes print in full, so a 64-bit argument is not cut down to int on the way.
    EXPECT_EQ(SafeFormat("%d", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(SafeFormat("%u", UINT64_MAX), "18446744073709551615");
}

// A translation may carry conversions the caller never meant, or more of them than it passes:
// they stay as text, no argument is read that does not exist.
TEST(SafeFormatTest, HostileTranslationsCannotCrash) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%s %s %s %s", "one %s %s %s"},
        {"%n%n%n", "%n%n%n"},
        {"%x %p %f %c", "%x %p %f %c"},
        {"%5s|%-3d|%.2s", "%5s|%-3d|%.2s"},
        {"%*d", "%*d"},
        {"%1$s", "%1$s"},
        {"%", "%"},
        {"end %", "end %"},
        {"%l", "%l"},
        {"%lls", "%lls"},
        {"%lll", "%lll"},
        {"%x then %s", "%x then one"},
        {"%%s", "%s"},
        {"%%%s", "%one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Each format gets the single argument "one", so only the first recognised conversion can
        // use it. Unknown forms such as %x or %lls stay verbatim and do not use up the argument,
        // as "%x then %s" shows.
        EXPECT_EQ(SafeFormat(c.format, "one"), c.expected);
    }
}

TEST(SafeFormatTest, MismatchedArgumentKindsAreShownAsTheyStand) {
    EXPECT_EQ(SafeFormat("%d", "text"), "text");
    EXPECT_EQ(SafeFormat("%s", 42), "42");
    EXPECT_EQ(SafeFormat("%u", -1), "4294967295");  // the 32-bit wrap of the C library
    // A 64-bit argument wraps at 64 bits instead: 2^64 minus 5000000000 gives
    // 18446744068709551616.
    EXPECT_EQ(SafeFormat("%u", std::int64_t{-5000000000}), "18446744068709551616");
}

TEST(SafeFormatTest, NullTextIsEmpty) {
    const char* nothing = nullptr;
    EXPECT_EQ(SafeFormat("[%s]", nothing), "[]");
}

TEST(SafeFormatTest, TextWithPercentSignsIsNotFormattedAgain) {
    // The argument "%s%n" is copied in as text, and its percent signs are not read as further
    // conversions.
    EXPECT_EQ(SafeFormat("%s and %d", "%s%n", 5), "%s%n and 5");
}

TEST(SafeFormatTest, ArgumentList) {
    const FormatArg args[] = {FormatArg("a"), FormatArg(2)};
    // Two arguments fill the first two conversions, and the third %s has nothing to read, so it
    // stays as text. An empty list leaves every conversion in place.
    EXPECT_EQ(SafeFormatArgs("%s-%d-%s", args), "a-2-%s");
    EXPECT_EQ(SafeFormatArgs("%s", {}), "%s");
}

}  // namespace
}  // namespace wendra
