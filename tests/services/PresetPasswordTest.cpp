// The enciphered password preset (-E): both directions, against openssl, and values that are none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/PresetPassword.h"
#include "util/HexCoding.h"
#include "util/PeerTools.h"

namespace wendra::test {
namespace {

// The key the openssl comparisons use; EncipherPresetPassword must encipher under the same key for
// them to agree.
const std::vector<std::uint8_t> kKey = HexToBytes("5E1A7C3B9D24F0684172580319652917");

// Rounds the length up to whole 8-byte blocks with zeros: 9 bytes become (9+7)/8*8 = 16, 8 stay 8,
// and an empty text stays empty.
std::vector<std::uint8_t> ZeroPadded(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

struct RoundCase {
    const char* name;
    std::string password;
    // Two hex digits per padded byte: up to 8 bytes give one block and 16 digits, 9 to 16 bytes
    // give 32.
    std::size_t hexLength;
};

class PresetPasswordRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(PresetPasswordRound, MatchesOpensslBothWays) {
    const RoundCase& c = GetParam();
    // The value must be openssl's Blowfish-ECB of the zero-padded text, in uppercase hex.
    const std::string value = EncipherPresetPassword(c.password);
    EXPECT_EQ(value.size(), c.hexLength);
    const std::string openssl =
        ToHexUpper(OpensslBlowfish("bf-ecb", false, kKey, {}, ZeroPadded(c.password)));
    EXPECT_EQ(value, openssl);

    // Starts as "old", so the check below shows deciphering overwrote it.
    std::string password = "old";
    ASSERT_TRUE(DecipherPresetPassword(value, password));
    EXPECT_EQ(password, c.password);
    // Lower-case digits are read as well.
    std::string lower;
    for (const char ch : value)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_TRUE(DecipherPresetPassword(lower, password));
    EXPECT_EQ(password, c.password);
}

// The utf8 case is 12 bytes (G, r, two 2-byte letters, e, a blank, the 3-byte euro sign and !),
// padded to 16 bytes, hence 32 digits. The blanks case is 11 bytes and also 32 digits.
INSTANTIATE_TEST_SUITE_P(Table, PresetPasswordRound,
                         ::testing::Values(RoundCase{"one", "x", 16}, RoundCase{"eight", "abcdefgh", 16},
                                           RoundCase{"nine", "abcdefghi", 32},
                                           RoundCase{"utf8",
                                                     "Gr\xC3\xBC\xC3\x9F"
                                                     "e \xE2\x82\xAC!",
                                                     32},
                                           RoundCase{"blanks", " pass word ", 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresetPassword, EmptyPasswordHasNoValue) {
    // An empty password gives an empty value, not one block of zeros.
    EXPECT_EQ(EncipherPresetPassword(""), "");
}

// Every case returns false and leaves the output untouched.
TEST(PresetPassword, ValuesThatAreNoneAreRefused) {
    // A deciphered text that is not UTF-8.
    const std::string notUtf8 =
        ToHexUpper(OpensslBlowfish("bf-ecb", false, kKey, {}, ZeroPadded("\xFF\xFEpw")));
    const std::string good = EncipherPresetPassword("secret");
    struct Case {
        const char* name;
        std::string value;
    };
    auto withFirst = [&good](char first) {
        std::string value = good;
        value[0] = first;
        return value;
    };
    std::string blockAndAHalf = good;
    // "secret" fills one block, 16 digits; adding its first 8 digits gives 24, which is not whole
    // blocks.
    blockAndAHalf.append(good, 0, 8);
    for (const Case& c :
         {Case{"empty", ""}, Case{"odd digits", good.substr(0, 15)}, Case{"half a block", good.substr(0, 8)},
          Case{"block and a half", blockAndAHalf}, Case{"not hex", withFirst('Z')},
          Case{"blank inside", withFirst(' ')}, Case{"sign", withFirst('+')}, Case{"not utf-8", notUtf8}}) {
        SCOPED_TRACE(c.name);
        std::string password = "unchanged";
        EXPECT_FALSE(DecipherPresetPassword(c.value, password));
        EXPECT_EQ(password, "unchanged");
    }
}

// The text ends at the first zero byte, as the padding does.
TEST(PresetPassword, TextEndsAtTheFirstZero) {
    // The explicit length 11 keeps the zero byte and the bytes after it in the string; the
    // pointer-only constructor would stop at the zero. Deciphering stops at that zero and gives
    // "ab".
    const std::string value =
        ToHexUpper(OpensslBlowfish("bf-ecb", false, kKey, {}, ZeroPadded(std::string("ab\0cdefghij", 11))));
    std::string password;
    ASSERT_TRUE(DecipherPresetPassword(value, password));
    EXPECT_EQ(password, "ab");
}

}  // namespace
}  // namespace wendra::test
