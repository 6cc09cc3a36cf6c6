/*
 * Tests CStatusLine::Fit, which reduces a progress line to a column budget. It drops parts in a
 * fixed priority order, shortens the variant and step names, and measures by CDisplayWidth so that
 * wide characters count by their columns.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/DisplayWidth.h"
#include "frontend/StatusLine.h"

namespace wendra::frontend {
namespace {

CProgressValues English() {
    CProgressValues values;
    values.step = 1;
    values.stepName = "Download";
    values.variant = "ORVA Brand North";
    values.percent = 42;
    values.size = "Size 13.4 MB / 32.0 MB";
    values.speed = "Speed 268 MBit/s";
    values.time = "Remaining time 00:00:01";
    values.total = "Total size 13.4 MB / 40.2 MB";
    values.totalPercent = 33;
    return values;
}

CProgressValues Japanese() {
    CProgressValues values = English();
    values.stepName = "ダウンロード";
    values.variant = "オルバ・ブランド北";
    values.size = "サイズ 13.4 MB / 32.0 MB";
    values.speed = "速度 268 MBit/s";
    values.time = "残り時間 00:00:01";
    values.total = "合計サイズ 13.4 MB / 40.2 MB";
    return values;
}

TEST(StatusLine, DropsPartsByPriorityToFit) {
    // Zero columns means no limit and keeps every part plus the note. At 119 the total and the
    // note go, at 80 the speed, at 79 the size, at 50 the variant is cut in the middle with an
    // ellipsis, at 39 it goes, at 20 the remaining time goes, at 10 the step name is cut, and at 3
    // only the percent is left.
    const struct {
        std::size_t columns;
        const char* line;
    } cases[] = {
        {0,
         "Download  ORVA Brand North  42%  Size 13.4 MB / 32.0 MB  Speed 268 MBit/s  Remaining time 00:00:01 "
         " "
         "Total size 13.4 MB / 40.2 MB (33%)  p: pause"},
        {119,
         "Download  ORVA Brand North  42%  Size 13.4 MB / 32.0 MB  Speed 268 MBit/s  Remaining time "
         "00:00:01"},
        {80, "Download  ORVA Brand North  42%  Size 13.4 MB / 32.0 MB  Remaining time 00:00:01"},
        {79, "Download  ORVA Brand North  42%  Remaining time 00:00:01"},
        {60, "Download  ORVA Brand North  42%  Remaining time 00:00:01"},
        {50, "Download  ORVA …orth  42%  Remaining time 00:00:01"},
        {39, "Download  42%  Remaining time 00:00:01"},
        {20, "Download  42%"},
        {10, "Downl  42%"},
        {3, "42%"},
    };
    for (const auto& c : cases) {
        const std::string line = CStatusLine::Fit(English(), c.columns, "p: pause");
        EXPECT_EQ(line, c.line) << c.columns;
        // With no limit the width is not checked.
        if (c.columns != 0) {
            EXPECT_LE(CDisplayWidth::Of(line), c.columns);
        }
    }
}

TEST(StatusLine, AnImportantNoteStaysLongerThanTheSizes) {
    // Marked important, the note survives past the sizes and the variant and sits at the end of
    // the line.
    const std::string important = CStatusLine::Fit(English(), 60, "paused", true);
    EXPECT_TRUE(important.ends_with("42%  Remaining time 00:00:01  paused")) << important;
    EXPECT_EQ(CStatusLine::Fit(English(), 60, "paused", false),
              "Download  ORVA Brand North  42%  Remaining time 00:00:01");
    // At 25 columns the remaining time is dropped before the important note.
    EXPECT_EQ(CStatusLine::Fit(English(), 25, "paused", true), "Download  42%  paused");
}

TEST(StatusLine, WideCharactersFitByTheirColumns) {
    // At every width from 4 to 160, the wide-character line fits and still shows the percent.
    for (std::size_t columns = 4; columns <= 160; ++columns) {
        const std::string line = CStatusLine::Fit(Japanese(), columns, "p: pause");
        EXPECT_LE(CDisplayWidth::Of(line), columns) << line;
        EXPECT_NE(line.find("42%"), std::string::npos) << columns << ": " << line;
    }
    EXPECT_EQ(CStatusLine::Fit(Japanese(), 39), "ダウンロード  42%  残り時間 00:00:01");
}

}  // namespace
}  // namespace wendra::frontend
