#include <gtest/gtest.h>

#include "util/HexCoding.h"

namespace wendra {
namespace {

struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
};

TEST(HexCodingTest, HexToBytesPairRules) {
    const Case cases[] = {
        {"0aFF10", {0x0A, 0xFF, 0x10}},
        {"abc", {0xAB}},  // odd last character ignored
        {"1G", {0x01}},   // second character no digit: the first alone
        {"G1", {0x00}},   // starts with a letter beyond f
        {"", {}},
        {"7", {}},
        {" 7", {0x07}},  // leading white space skipped
        {"\t7", {0x07}},
        {"+7", {0x07}},  // leading plus skipped
        {" +", {0x00}},
        {"++", {0x00}},  // only one plus sign
        {"-1", {0x00}},  // no sign other than plus
        {"7 ", {0x07}},
        {"  ", {0x00}},
        {"x1", {0x00}},
        {"0x", {0x00}},
        {"zz41", {0x00, 0x41}},
        {"DEADbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"\xC3\xA4"
         "1b",
         {0x00}},  // a non-ASCII character counts as one: pairs (ä,1) and an odd b
        {"1\xC3\xA4"
         "2b",
         {0x01, 0x2B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexToBytes(std::string_view(c.text)), c.bytes);
    }
}

TEST(HexCodingTest, HexToBytesFromUtf16) {
    EXPECT_EQ(HexToBytes(std::u16string_view(u"0aFF10")), (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
    EXPECT_EQ(HexToBytes(std::u16string_view(u"\u00e41b")), (std::vector<std::uint8_t>{0x00}));
    // U+FF11 is a full-width digit, not a hexadecimal digit.
    EXPECT_EQ(HexToBytes(std::u16string_view(u"1\uFF11")), (std::vector<std::uint8_t>{0x01}));
}

TEST(HexCodingTest, Renderings) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(ToHexLower(bytes), "000fa5ff");
    EXPECT_EQ(ToHexUpper(bytes), "000FA5FF");
    EXPECT_EQ(ToHexLower({}), "");
    EXPECT_EQ(HexToBytes(ToHexUpper(bytes)), bytes);
}

}  // namespace
}  // namespace wendra
