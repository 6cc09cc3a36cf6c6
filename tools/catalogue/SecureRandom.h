#pragma once

#include <cstdint>
#include <span>

namespace wendra::catalogue {

// Fills the bytes from the kernel's random source (getrandom); false when it is unavailable.
// Keys, vectors and tickets come from here, never from a seeded generator.
bool FillSecureRandom(std::span<std::uint8_t> bytes);

}  // namespace wendra::catalogue
