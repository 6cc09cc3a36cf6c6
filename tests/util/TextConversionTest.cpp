/*
 * These tests check the conversions between UTF-8, UTF-16 and UTF-16LE bytes, and the code-page
 * wrappers, against glibc's iconv on a large random sample. Valid text must round-trip exactly.
 * Invalid UTF-8 and unpaired surrogates make the throwing forms throw TextConversionError. The Try
 * forms instead return false and leave their output argument untouched.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "util/TextConversion.h"

namespace wendra {
namespace {

// glibc's iconv as the independent peer.
std::string Iconv(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // From UTF-32LE input, neither UTF-8 nor UTF-16LE output is longer than the input, so one
    // iconv call always has room.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv returns (size_t)-1 for input it refuses.
    EXPECT_NE(rc, static_cast<std::size_t>(-1));
    // dstLeft is the unused tail, so this trims the string to what iconv wrote.
    out.resize(out.size() - dstLeft);
    return out;
}

TEST(TextConversionTest, NonBmpAndMixedScripts) {
    const std::string text = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";  // A ä € 😀 z
    const std::u16string wide = Utf8ToUtf16(text);
    // U+1F600 lies beyond the BMP and becomes the surrogate pair D83D DE00.
    EXPECT_EQ(wide, (std::u16string{u'A', 0x00E4, 0x20AC, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    // Each code unit is written low byte first, so U+20AC gives AC 20 and D83D gives 3D D8.
    EXPECT_EQ(Utf8ToUtf16LeBytes(text),
              (std::vector<std::uint8_t>{'A', 0, 0xE4, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 'z', 0}));
    EXPECT_EQ(Utf16LeBytesToUtf8(Utf8ToUtf16LeBytes(text)), text);
}

TEST(TextConversionTest, OddLastByteIsIgnored) {
    const std::vector<std::uint8_t> bytes{'h', 0, 'i', 0, 'X'};
    // The trailing 'X' is half a code unit and is dropped, not reported as an error.
    EXPECT_EQ(Utf16LeBytesToUtf8(bytes), "hi");
}

TEST(TextConversionTest, RandomCodePointsAgreeWithIconv) {
    // The fixed seed draws the same 5000 code points on every run.
    std::mt19937 engine(7);
    // Each limit is the largest code point of a UTF-8 sequence of one, two, three or four bytes,
    // so every length occurs.
    std::uniform_int_distribution<int> width(0, 3);
    std::string utf32;  // UTF-32LE
    for (int i = 0; i < 5000; ++i) {
        const std::uint32_t limit[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
        std::uint32_t cp = 0;
        do {
            cp = std::uniform_int_distribution<std::uint32_t>(1, limit[width(engine)])(engine);
        } while (cp >= 0xD800 && cp <= 0xDFFF);
        for (int k = 0; k < 4; ++k)
            utf32 += static_cast<char>(cp >> (8 * k));
    }
    // iconv builds both forms from the same UTF-32LE text, and each of ours must turn one form
    // into the other.
    const std::string utf8 = Iconv("UTF-32LE", "UTF-8", utf32);
    const std::string utf16 = Iconv("UTF-32LE", "UTF-16LE", utf32);
    const std::vector<std::uint8_t> ours = Utf8ToUtf16LeBytes(utf8);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), utf16);
    EXPECT_EQ(Utf16LeBytesToUtf8(std::vector<std::uint8_t>(utf16.begin(), utf16.end())), utf8);
}

TEST(TextConversionTest, InvalidUtf8IsRefused) {
    const char* const invalid[] = {
        "\x80",                  // lone continuation byte
        "a\xC3",                 // truncated sequence
        "\xC0\x80",              // overlong NUL
        "\xC1\xBF",              // overlong
        "\xE0\x80\xAF",          // overlong
        "\xED\xA0\x80",          // encoded surrogate
        "\xF4\x90\x80\x80",      // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xE2\x28\xA1",          // bad continuation
        "\xFF",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(IsValidUtf8(text));
        EXPECT_THROW(Utf8ToUtf16(text), TextConversionError);
        std::u16string untouched = u"keep";
        EXPECT_FALSE(TryUtf8ToUtf16(text, untouched));
        EXPECT_EQ(untouched, u"keep");
        // Even the identity conversion to the UTF-8 code page checks its input and throws.
        EXPECT_THROW(ToCodePage(text, kCodePageUtf8), TextConversionError);
        EXPECT_THROW(FromCodePage(text, kCodePageThreadAnsi), TextConversionError);
    }
}

TEST(TextConversionTest, LoneSurrogatesAreRefused) {
    const std::u16string invalid[] = {
        std::u16string{0xD800},
        std::u16string{u'a', 0xDC00, u'b'},
        std::u16string{0xDE00, 0xD83D},  // reversed pair
        std::u16string{0xD83D, u'x'},
    };
    for (const std::u16string& text : invalid) {
        EXPECT_THROW(Utf16ToUtf8(text), TextConversionError);
        std::string untouched = "keep";
        EXPECT_FALSE(TryUtf16ToUtf8(text, untouched));
        EXPECT_EQ(untouched, "keep");
    }
}

TEST(TextConversionTest, CodePages) {
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    for (std::uint32_t page : {kCodePageAnsi, kCodePageThreadAnsi, kCodePageUtf8}) {
        EXPECT_EQ(ToCodePage(text, page), text);
        EXPECT_EQ(FromCodePage(text, page), text);
    }
    EXPECT_EQ(ToCodePage(std::string_view("a\0b", 3), kCodePageUtf8), std::string("a\0b", 3));
    // Pages outside these three, here 1252 and 437, throw even for text the page could hold.
    EXPECT_THROW(ToCodePage(text, 1252), TextConversionError);
    EXPECT_THROW(FromCodePage(text, 437), TextConversionError);
}

}  // namespace
}  // namespace wendra
