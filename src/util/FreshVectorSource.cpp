#include "util/FreshVectorSource.h"

namespace wendra {

std::uint32_t CFreshVectorSource::NextRandom() {
    random_ = random_ * 214013u + 2531011u;
    return (random_ >> 16) & 0x7FFFu;
}

std::array<std::uint8_t, 8> CFreshVectorSource::Next(std::uint32_t time) {
    if (!seeded_) {
        random_ = time;
        seeded_ = true;
    }
    counter_ = counter_ + 1 >= 0xFFFEu ? 0 : counter_ + 1;
    const std::uint32_t g = NextRandom() + counter_;
    const std::uint32_t h = NextRandom() + g;
    return {static_cast<std::uint8_t>(time),       static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24),
            static_cast<std::uint8_t>(g),          static_cast<std::uint8_t>(g >> 8),
            static_cast<std::uint8_t>(h),          static_cast<std::uint8_t>(h >> 8)};
}

}  // namespace wendra
