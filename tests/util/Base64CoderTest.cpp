/*
 * Checks Base64Coder and the free Base64Encode and Base64Decode functions against known vectors, a
 * round trip of every byte value, coder reuse, the empty case, UTF-8 conversion in EncodeText and
 * the rejection of malformed input.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PeerTools.h"
#include "util/Base64Coder.h"
#include "util/TextConversion.h"

namespace wendra {
namespace {

using test::Bytes;

struct Case {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10, and the "Man" examples.
const Case kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"M", "TQ=="},
    {"Ma", "TWE="},
    {"Man", "TWFu"},
};

TEST(Base64CoderTest, Rfc4648Vectors) {
    Base64Coder coder;
    for (const Case& c : kVectors) {
        SCOPED_TRACE(c.plain);
        coder.Encode(reinterpret_cast<const std::uint8_t*>(c.plain), std::strlen(c.plain));
        EXPECT_STREQ(coder.GetEncoded(), c.encoded);
        EXPECT_EQ(coder.GetEncodedLength(), std::strlen(c.encoded));
        EXPECT_EQ(Base64Encode(Bytes(c.plain)), c.encoded);

        // Brace initialisation gives one element holding 9, not nine elements. The equality below
        // therefore shows that decoding replaces the output rather than appending to it.
        std::vector<std::uint8_t> decoded{9};
        ASSERT_TRUE(Base64Decode(c.encoded, decoded));
        EXPECT_EQ(decoded, Bytes(c.plain));
        ASSERT_TRUE(coder.Decode(c.encoded));
        EXPECT_EQ(std::vector<std::uint8_t>(coder.GetDecoded().begin(), coder.GetDecoded().end()),
                  Bytes(c.plain));
    }
}

TEST(Base64CoderTest, AllByteValuesRoundTrip) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(Base64Decode(Base64Encode(all), back));
    EXPECT_EQ(back, all);
}

// A long text first, then a short one: nothing of the first may show through.
TEST(Base64CoderTest, ReusedCoderHoldsOnlyTheLatestText) {
    Base64Coder coder;
    const std::vector<std::uint8_t> large = test::RandomBytes(10000, 1);
    coder.Encode(large);
    EXPECT_EQ(coder.GetEncoded(), Base64Encode(large));
    coder.Encode(Bytes("Ma"));
    EXPECT_STREQ(coder.GetEncoded(), "TWE=");
    // A null pointer with length zero must be accepted and give the empty text.
    coder.Encode(nullptr, 0);
    EXPECT_STREQ(coder.GetEncoded(), "");
}

TEST(Base64CoderTest, FreshCoderHandsOutAnEmptyText) {
    Base64Coder coder;
    EXPECT_STREQ(coder.GetEncoded(), "");
}

TEST(Base64CoderTest, EncodeTextUsesUtf8BytesOfNonAsciiCharacters) {
    Base64Coder coder;
    // Two-byte and three-byte UTF-8 characters and a combining mark.
    const std::string credentials = "j\xC3\xBCrgen:p\xC3\xA4sswo\xCC\x88rt\xE2\x82\xAC";
    coder.EncodeText(credentials, kCodePageUtf8);
    EXPECT_EQ(coder.GetEncoded(), Base64Encode(Bytes(credentials)));
    coder.EncodeText("\xC3\xA4", kCodePageUtf8);
    EXPECT_STREQ(coder.GetEncoded(), "w6Q=");  // 0xC3 0xA4, not the single byte 0xE4 ("5A==")
}

TEST(Base64CoderTest, EncodeTextStopsAtTheFirstZero) {
    Base64Coder coder;
    // The explicit length 11 keeps the embedded zero inside the view. Only "Man" before it is
    // encoded.
    coder.EncodeText(std::string_view("Man\0ignored", 11), kCodePageUtf8);
    EXPECT_STREQ(coder.GetEncoded(), "TWFu");
}

TEST(Base64CoderTest, EncodeTextRefusesTextItCannotConvert) {
    Base64Coder coder;
    EXPECT_THROW(coder.EncodeText("\xFF\xFE", kCodePageUtf8), TextConversionError);
    // The test expects a throw both for bytes that are not valid UTF-8 and for code page 1252
    // given with plain ASCII.
    EXPECT_THROW(coder.EncodeText("abc", 1252), TextConversionError);
}

TEST(Base64CoderTest, DecoderRejectsMalformedText) {
    // Cases: padding too short, padding missing, too much padding, a character outside the
    // alphabet, "=" inside the data, "=" at the start, data after padding, a space and a trailing
    // newline.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zm=v", "=Zm9", "Zg==Zg==", "Zm9 v", "Zm9v\n"}) {
        SCOPED_TRACE(bad);
        // On failure Base64Decode must leave the caller's vector as it was, here {1, 2, 3}.
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_FALSE(Base64Decode(bad, out));
        EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
        Base64Coder coder;
        EXPECT_FALSE(coder.Decode(bad));
        EXPECT_TRUE(coder.GetDecoded().empty());
    }
}

}  // namespace
}  // namespace wendra
