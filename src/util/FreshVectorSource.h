#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wendra {

// Makes the vectors of CBC encryption: bytes 0-3 the calendar time (little-endian), bytes 4-5
// g = random + counter, bytes 6-7 h = random + g (low 16 bits, little-endian). The random values are
// 16-bit numbers from the kernel's random source (getrandom), never from a generator seeded with
// the clock: two processes started in the same second must not send the same vector. The counter
// counts the vectors and starts again at 0 where it would reach 65534.
class CFreshVectorSource {
public:
    // Fills `size` bytes; false when no random bytes could be had.
    using RandomBytes = bool (*)(std::uint8_t* bytes, std::size_t size);

    // getrandom(2), retried on interruption.
    static bool KernelRandom(std::uint8_t* bytes, std::size_t size);

    explicit CFreshVectorSource(RandomBytes random = &KernelRandom) : random_(random) {}

    std::array<std::uint8_t, 8> Next(std::uint32_t time);
    std::uint32_t Counter() const { return counter_; }

private:
    RandomBytes random_;
    std::uint32_t counter_ = 0;
};

}  // namespace wendra
