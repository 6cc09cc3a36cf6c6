#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "util/FreshVectorSource.h"

namespace wendra {
namespace {

std::uint32_t Low16(const std::array<std::uint8_t, 8>& v, int offset) {
    return static_cast<std::uint32_t>(v[offset] | (v[offset + 1] << 8));
}

// Hands out 0x01 0x02 0x03 ... so that the layout can be checked value by value.
bool CountingBytes(std::uint8_t* bytes, std::size_t size) {
    static std::uint8_t next = 0;
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = ++next;
    return true;
}

bool NoBytes(std::uint8_t*, std::size_t) {
    return false;
}

TEST(FreshVectorSourceTest, LayoutOfTimeCounterAndRandomValues) {
    CFreshVectorSource source(&CountingBytes);
    const auto first = source.Next(0x12345678);
    EXPECT_EQ((std::array<std::uint8_t, 4>{first[0], first[1], first[2], first[3]}),
              (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    // The bytes come little-endian: 0x0201 and 0x0403 are the random values.
    const std::uint32_t g = 0x0201u + 1;  // random + counter 1
    EXPECT_EQ(Low16(first, 4), g);
    EXPECT_EQ(Low16(first, 6), (0x0403u + g) & 0xFFFF);  // random + g
    const auto second = source.Next(0x12345678);
    EXPECT_EQ(Low16(second, 4), 0x0605u + 2);
    EXPECT_EQ(Low16(second, 6), (0x0807u + 0x0605u + 2) & 0xFFFF);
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

// Each process has a source of its own: a vector drawn from the clock would repeat for two
// processes started in the same second.
TEST(FreshVectorSourceTest, SourcesStartedInTheSameSecondMakeDifferentVectors) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    std::set<std::array<std::uint8_t, 8>> firsts;
    for (int process = 0; process < 4; ++process) {
        CFreshVectorSource source;
        firsts.insert(source.Next(now));
    }
    EXPECT_EQ(firsts.size(), 4u);
}

TEST(FreshVectorSourceTest, WithoutTheKernelSourceVectorsStillDiffer) {
    CFreshVectorSource first(&NoBytes);
    CFreshVectorSource second(&NoBytes);
    EXPECT_NE(first.Next(1), second.Next(1));
}

}  // namespace
}  // namespace wendra
