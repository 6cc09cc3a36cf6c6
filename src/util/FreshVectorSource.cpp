/*
 * Produces eight-byte vectors from the caller's time, two random 16-bit values and a per-object
 * counter, drawing random bytes through the function given to the constructor, getrandom by
 * default.
 */
#include "util/FreshVectorSource.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace wendra {

bool CFreshVectorSource::KernelRandom(std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Flags 0 block until the kernel's pool is ready; a short count is followed by another
        // call for the rest.
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::array<std::uint8_t, 8> CFreshVectorSource::Next(std::uint32_t time) {
    std::array<std::uint8_t, 4> drawn{};
    if (!random_(drawn.data(), drawn.size())) {
        // Only a kernel without getrandom gets here; the library's device is the next best source.
        std::random_device device;
        for (std::uint8_t& byte : drawn)
            byte = static_cast<std::uint8_t>(device());
    }
    const std::uint32_t first = drawn[0] | (static_cast<std::uint32_t>(drawn[1]) << 8);
    const std::uint32_t second = drawn[2] | (static_cast<std::uint32_t>(drawn[3]) << 8);

    // Example: 65532 steps to 65533, but 65533 would step to 65534 and becomes 0. The counter thus
    // holds 0 to 65533, and the first vector uses 1.
    counter_ = counter_ + 1 >= 0xFFFEu ? 0 : counter_ + 1;
    const std::uint32_t g = first + counter_;
    // Only the low 16 bits of g and h reach the vector, so carries beyond them are dropped.
    const std::uint32_t h = second + g;
    return {static_cast<std::uint8_t>(time),       static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24),
            static_cast<std::uint8_t>(g),          static_cast<std::uint8_t>(g >> 8),
            static_cast<std::uint8_t>(h),          static_cast<std::uint8_t>(h >> 8)};
}

}  // namespace wendra
