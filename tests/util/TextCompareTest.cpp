/*
 * EqualsNoCase, StartsWithNoCase, ToLowerAscii and Trim treat only ASCII specially: letters fold
 * case and blanks are trimmed. Every other byte, including the bytes of UTF-8 sequences, is
 * compared and kept exactly.
 */
#include <gtest/gtest.h>

#include "util/TextCompare.h"

namespace wendra {
namespace {

TEST(TextCompare, EqualsNoCaseFoldsAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"true", "TRUE", true},
        {"Content-Length", "content-length", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"@[`{", "`{@[", false},          // neighbours of the letters are not letters
        {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: UTF-8 bytes compare exactly
        {"a\xC3\x84", "A\xC3\x84", true},
    };
    // @ and ` differ by the same bit as A and a, and so do [ and {. A fold that only sets that bit
    // would wrongly call such pairs equal.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    }
    EXPECT_TRUE(StartsWithNoCase("Basic realm=x", "basic"));
    EXPECT_FALSE(StartsWithNoCase("Bas", "basic"));
    EXPECT_EQ(ToLowerAscii("HTTPS://Host\xC3\x84/Z"), "https://host\xC3\x84/z");
}

TEST(TextCompare, TrimDropsBlanksAtBothEnds) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  yes\r\n", "yes"}, {"\tno \t", "no"}, {"a b", "a b"},
        {" \r\n\t ", ""},     {"", ""},          {"\vx\v", "\vx\v"},
    };
    // Space, tab, CR and LF are trimmed, while a vertical tab counts as text and stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Trim(c.text), c.trimmed);
    }
}

}  // namespace
}  // namespace wendra
