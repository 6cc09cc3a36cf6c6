#pragma once

#include <array>
#include <cstdint>

namespace wendra {

// Makes the vectors of CBC encryption: bytes 0-3 the calendar time (little-endian), bytes 4-5
// g = random + counter, bytes 6-7 h = random + g (low 16 bits, little-endian). The random values
// come from the classic C library generator (values 0 to 32767), seeded with the time of the first
// vector; the counter counts the vectors and starts again at 0 where it would reach 65534.
class CFreshVectorSource {
public:
    std::array<std::uint8_t, 8> Next(std::uint32_t time);
    std::uint32_t Counter() const { return counter_; }

private:
    std::uint32_t NextRandom();

    bool seeded_ = false;
    std::uint32_t counter_ = 0;
    std::uint32_t random_ = 0;
};

}  // namespace wendra
