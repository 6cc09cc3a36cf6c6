#include <gtest/gtest.h>

#include <string>

#include "frontend/DisplayWidth.h"

namespace wendra::frontend {
namespace {

TEST(DisplayWidth, CountsColumnsAsATerminalDraws) {
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"", 0},
        {"Download  42%", 13},
        {"Größe", 5},  // precomposed umlauts and sharp s: one each
        {"Gro\xCC\x88\xC3\x9F"
         "e",
         5},                        // o + combining diaeresis: one column
        {"ダウンロード", 12},       // katakana: two each
        {"残り時間 00:01:02", 17},  // CJK ideographs and ASCII
        {"다운로드", 8},            // Hangul syllables
        {"\xEF\xBC\xA1", 2},        // fullwidth A
        {"e\xE2\x80\x8B"
         "x",
         2},                      // zero-width space
        {"a\tb", 2},              // a control takes none
        {"\xF0\x9F\x98\x80", 2},  // an emoji
        {"\xFF"
         "a",
         2},              // an invalid byte counts one
        {"\xE3\x81", 2},  // a cut sequence: each byte one
        {"Загрузка", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDisplayWidth::Of(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, CutNeverSplitsACharacterNorExceedsTheColumns) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* cut;
    } cases[] = {
        {"Download  42%", 8, "Download"},
        {"Größe 1 MB", 3, "Grö"},
        {"ダウンロード", 5, "ダウ"},  // the third would take columns 5 and 6
        {"ダウンロード", 1, ""},
        {"Gro\xCC\x88"
         "sse",
         3, "Gro\xCC\x88"},  // the mark stays with its letter
        {"abc", 0, ""},
        {"abc", 10, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDisplayWidth::Cut(c.text, c.columns), c.cut) << c.text << " " << c.columns;
}

TEST(DisplayWidth, ElideMiddleKeepsBothEnds) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* elided;
    } cases[] = {
        {"ORVA Catalogue", 20, "ORVA Catalogue"},
        {"ORVA Catalogue", 9, "ORVA…ogue"},
        {"ORVA Brand North", 7, "ORV…rth"},
        {"オルバ・カタログ", 9, "オル…ログ"},
        {"abc", 1, "…"},
    };
    for (const auto& c : cases) {
        const std::string elided = CDisplayWidth::ElideMiddle(c.text, c.columns);
        EXPECT_EQ(elided, c.elided) << c.text << " " << c.columns;
        EXPECT_LE(CDisplayWidth::Of(elided), c.columns);
    }
}

}  // namespace
}  // namespace wendra::frontend
