#include <gtest/gtest.h>

#include "util/FreshVectorSource.h"

namespace wendra {
namespace {

std::uint32_t Low16(const std::array<std::uint8_t, 8>& v, int offset) {
    return static_cast<std::uint32_t>(v[offset] | (v[offset + 1] << 8));
}

// Seeded with 1, the classic C library generator yields 41, 18467, 6334, 26500, ...
TEST(FreshVectorSourceTest, KnownSequenceForSeedOne) {
    CFreshVectorSource source;
    const auto first = source.Next(1);
    EXPECT_EQ((std::array<std::uint8_t, 4>{first[0], first[1], first[2], first[3]}),
              (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(Low16(first, 4), 41u + 1);          // g = random + counter 1
    EXPECT_EQ(Low16(first, 6), 18467u + 41 + 1);  // h = random + g
    // The generator is seeded only once: a later time does not restart the sequence.
    const auto second = source.Next(0x12345678);
    EXPECT_EQ(second[0], 0x78);
    EXPECT_EQ(second[3], 0x12);
    EXPECT_EQ(Low16(second, 4), 6334u + 2);
    EXPECT_EQ(Low16(second, 6), (26500u + 6334 + 2) & 0xFFFF);
}

TEST(FreshVectorSourceTest, CounterStartsAgainBefore65534) {
    CFreshVectorSource source;
    for (int i = 0; i < 65533; ++i)
        source.Next(7);
    EXPECT_EQ(source.Counter(), 65533u);
    source.Next(7);
    EXPECT_EQ(source.Counter(), 0u);
    source.Next(7);
    EXPECT_EQ(source.Counter(), 1u);
}

}  // namespace
}  // namespace wendra
