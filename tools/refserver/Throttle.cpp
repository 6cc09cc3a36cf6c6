/*
 * Paces a transfer by comparing the bytes sent so far with the time since construction, so a slow
 * piece shortens the next wait instead of adding up.
 */
#include "Throttle.h"

#include <algorithm>

namespace wendra::refserver {

Throttle::Throttle(std::uint64_t bytesPerSecond, const StopSignal& stop)
    : rate_(bytesPerSecond),
      // About twenty pieces a second keeps the pace smooth without a syscall storm.
      piece_(bytesPerSecond == 0 ? kMaxPiece
                                 : static_cast<std::size_t>(
                                       std::clamp<std::uint64_t>(bytesPerSecond / 20, kMinPiece, kMaxPiece))),
      stop_(stop),
      start_(std::chrono::steady_clock::now()) {}

bool Throttle::Pace(std::uint64_t sent) const {
    if (rate_ == 0) return !stop_.IsSet();
    // Bytes are due sent / rate seconds after start: 50000 bytes at 100000 per second are due half
    // a second in.
    const auto due =
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(static_cast<double>(sent) / static_cast<double>(rate_)));
    const auto now = std::chrono::steady_clock::now();
    // Already due: no wait, but a stop is still reported.
    if (due <= now) return !stop_.IsSet();
    return !stop_.WaitFor(due - now);
}

}  // namespace wendra::refserver
