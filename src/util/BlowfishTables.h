#pragma once

#include <cstdint>

namespace wendra {

inline constexpr int kBlowfishRounds = 16;

// Initial values of the P-array and the S-boxes, reloaded before every key schedule.
extern const std::uint32_t kBlowfishInitialP[kBlowfishRounds + 2];
extern const std::uint32_t kBlowfishInitialS[4][256];

}  // namespace wendra
