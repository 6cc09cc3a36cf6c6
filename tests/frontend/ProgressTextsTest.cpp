/*
 * Tests the text helpers of CProgressTexts: speed in bits per second with units of 1000, times as
 * hours:minutes:seconds after a given label, sizes as done or done / total, and an integer
 * percent. It also tests how CProgressValues::Compose joins only the parts that are known.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frontend/ProgressStatus.h"
#include "frontend/ProgressTexts.h"

namespace wendra::frontend {
namespace {

TEST(ProgressTexts, Speed) {
    // Bytes are multiplied by 8 and the unit steps up at each 1000, rounding down: 124 gives 992
    // Bit/s, 125 gives 1000 bits and so 1 kBit/s, and 124,999 gives 999,992 bits and so 999
    // kBit/s. MBit is the largest unit.
    const struct {
        std::uint64_t bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "0 Bit/s"},
        {124, "992 Bit/s"},
        {125, "1 kBit/s"},
        {1'000, "8 kBit/s"},
        {124'999, "999 kBit/s"},
        {125'000, "1 MBit/s"},
        {1'500'000, "12 MBit/s"},
        // Beyond 512 MiB/s the bit count leaves 32 bits: it must not wrap around.
        {600'000'000, "4800 MBit/s"},
        {2'147'483'647, "17179 MBit/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgressTexts::SpeedText(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

TEST(ProgressTexts, Time) {
    // The hours do not wrap at 24 and take more than two digits when needed.
    const struct {
        std::uint64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Zeit 00:00:00"},      {59, "Zeit 00:00:59"},       {3725, "Zeit 01:02:05"},
        {90'000, "Zeit 25:00:00"}, {360'000, "Zeit 100:00:00"}, {86'399, "Zeit 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgressTexts::TimeText("Zeit", c.seconds), c.text) << c.seconds;
}

TEST(ProgressTexts, Size) {
    // A zero total leaves out " / total", and both zero give an empty text. 1000 stays in bytes
    // while 1001 becomes 1 KB, so the unit changes only above 1000.
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {0, 3'500'000'000, "Size 3.5 GB"},
        {1'500'000, 0, "Size 1.5 MB"},
        {1'500'000, 3'500'000'000, "Size 1.5 MB / 3.5 GB"},
        {1000, 1001, "Size 1000 Byte / 1 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgressTexts::SizeText("Size", c.done, c.total), c.text) << c.done << "/" << c.total;
}

TEST(ProgressTexts, Percent) {
    // A zero total gives 0, a done above the total is capped at 100, and the result is rounded
    // down, so 199/200 gives 99.
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        int percent;
    } cases[] = {
        {0, 0, 0},       {5, 0, 0},
        {0, 100, 0},     {1, 100, 1},
        {199, 200, 99},  {200, 200, 100},
        {300, 200, 100}, {UINT64_MAX - 1, UINT64_MAX, 99},  // no overflow in done * 100
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgressTexts::Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ProgressTexts, StatusLineLeavesOutWhatIsNotKnown) {
    CProgressValues values;
    values.stepName = "Download";
    values.variant = "Brand North";
    values.percent = 42;
    values.size = "Size 1.5 MB / 3.5 MB";
    values.total = "Total Size 1.5 MB / 7 MB";
    values.totalPercent = 21;
    values.speed = "Speed 12 MBit/s";
    values.time = "Remaining time 00:01:05";
    EXPECT_EQ(values.Compose(),
              "Download  Brand North  42%  Size 1.5 MB / 3.5 MB  Speed 12 MBit/s  Remaining time 00:01:05  "
              "Total Size 1.5 MB / 7 MB (21%)");

    CProgressValues working;
    working.stepName = "Decrypt";
    // A percent of -1 shows no percentage, and empty parts leave no gap.
    working.percent = -1;
    working.time = "Time 00:00:03";
    EXPECT_EQ(working.Compose(), "Decrypt  Time 00:00:03");
}

}  // namespace
}  // namespace wendra::frontend
