/*
 * Tests FormatSize, which writes a byte count in decimal units of 1000 with at most two decimals
 * and trailing zeros dropped, and checks that its decimal point does not follow the C locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "util/FormatSize.h"

namespace wendra {
namespace {

TEST(FormatSizeTest, Table) {
    // Worked case: 1234567 is above 1000 twice, giving 1234.567 KB and then 1.234567 MB, which
    // rounds to 1.23 MB. For 999999, the unit KB is chosen first, then 999.999 rounds to 1000.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 Byte"},
        {1, "1 Byte"},
        {999, "999 Byte"},
        {1000, "1000 Byte"},  // divided only while above 1000
        {1001, "1 KB"},
        {1010, "1.01 KB"},
        {1100, "1.1 KB"},
        {1500, "1.5 KB"},
        {10000, "10 KB"},  // zeros go, the zero before the point stays
        {999994, "999.99 KB"},
        {999999, "1000 KB"},  // rounds up without changing the unit
        {1000000, "1000 KB"},
        {1000001, "1 MB"},
        {1234567, "1.23 MB"},
        {1500000, "1.5 MB"},
        {2500000000ull, "2.5 GB"},
        {1000000000001ull, "1 TB"},
        {4200000000000000ull, "4.2 PB"},
        {std::numeric_limits<std::uint64_t>::max(), "18.45 EB"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(FormatSize(bytes), expected) << bytes;
}

// printf would write "1,5" under a German locale; the size text keeps its point.
TEST(FormatSizeTest, DecimalPointWhateverTheLocale) {
    test::TempDir dir("wendra-locale");
    const std::filesystem::path locale = dir / "de_DE.UTF-8";
    // localedef builds the locale inside the temporary folder, and LOCPATH below points setlocale
    // there, so no installed German locale is needed.
    test::RunShell("localedef -i de_DE -f UTF-8 " + test::ShellQuote(locale.string()) + " >/dev/null 2>&1");
    if (!std::filesystem::exists(locale))
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (package locales)";
    test::ScopedEnv path("LOCPATH", dir.path().string());
    // The name is copied into a string because the next setlocale call may overwrite the buffer it
    // returned.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // This probe proves snprintf really writes a comma under the new locale, so that the size
    // check below means something.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string probeText = probe;
    const std::string text = FormatSize(1500000);
    // The locale is restored before any assertion, so that a failing check cannot leave later
    // tests under the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(probeText, "1,5") << "the locale did not take effect";
    EXPECT_EQ(text, "1.5 MB");
}

}  // namespace
}  // namespace wendra
