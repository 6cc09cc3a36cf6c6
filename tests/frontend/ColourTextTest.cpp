#include <gtest/gtest.h>

#include "frontend/ColourText.h"

namespace wendra::frontend {
namespace {

TEST(ColourText, ReadsTheWaysAColourIsWritten) {
    const struct {
        const char* text;
        RgbColour colour;
    } cases[] = {
        {"#67B8ED", MakeRgb(103, 184, 237)},
        {"0x67B8ED", MakeRgb(103, 184, 237)},
        {"0X67b8ed", MakeRgb(103, 184, 237)},
        {"67 B8 ED", MakeRgb(103, 184, 237)},
        {"\t67\tb8 ed", MakeRgb(103, 184, 237)},
        {"#FF0000", MakeRgb(255, 0, 0)},
        {"#00ff00", MakeRgb(0, 255, 0)},
        // Digits after the sixth are read but change nothing.
        {"#0000FF12", MakeRgb(0, 0, 255)},
        // Short texts leave the missing parts 0; one digit is the low half of red.
        {"#F", MakeRgb(15, 0, 0)},
        {"ABC", MakeRgb(171, 12, 0)},
        {"1234", MakeRgb(18, 52, 0)},
        {"", MakeRgb(0, 0, 0)},
        // A name is no colour: it begins with no hexadecimal digit.
        {"red", MakeRgb(0, 0, 0)},
        // Reading ends at the first other character; "BE" of "blue" does not count after the "L".
        {"blue", MakeRgb(11, 0, 0)},
        {"12,34,56", MakeRgb(18, 0, 0)},
        {"#12G456", MakeRgb(18, 0, 0)},
        // Every "#" and "0x" goes wherever it stands.
        {"##12#34#56", MakeRgb(18, 52, 86)},
        {"120x3456", MakeRgb(18, 52, 86)},
        {"-12", MakeRgb(0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColor(c.text), c.colour) << '"' << c.text << '"';
}

}  // namespace
}  // namespace wendra::frontend
