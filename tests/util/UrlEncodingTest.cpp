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
    }
}

}  // namespace
}  // namespace wendra
