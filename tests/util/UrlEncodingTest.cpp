#include <gtest/gtest.h>

#include "util/UrlEncoding.h"

namespace wendra {
namespace {

TEST(UrlEncodingTest, FormEncoding) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b&c", "a+b%26c"},
        {"\xE4", "%E4"},
        {"", ""},
        {"AZaz09-_.", "AZaz09-_."},
        {"~*+/=?%", "%7E%2A%2B%2F%3D%3F%25"},
        {std::string("a\0b", 3), "a%00b"},
        {"\r\n\t", "%0D%0A%09"},
        {"  ", "++"},
        {"\xFF\x80", "%FF%80"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(UrlEncodeForm(in), out);
        EXPECT_EQ(UrlDecodeForm(out), in);
    }
}

TEST(UrlEncodingTest, FormDecodingOfWhatOtherEncodersSend) {
    const std::pair<std::string, std::string> cases[] = {
        {"%3c%3F", "<?"},      // lower-case digits
        {"a%20b+c", "a b c"},  // %20 and '+' both a space
        {"100%", "100%"},      // a '%' without digits stands for itself
        {"%4", "%4"},          // only one digit left
        {"%G1%1", "%G1%1"},    // not hexadecimal
        {"%%41", "%A"},        // the second '%' starts the escape
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(UrlDecodeForm(in), out);
    }
}

}  // namespace
}  // namespace wendra
