/*
 * Implements the speed calculators. The base measures nothing and answers false or 0. The default
 * keeps a ring of the ten newest intervals: GetCurrentSpeed reads only the newest slot, and
 * GetRemainingSeconds first recalculates the average over all filled slots and then divides by it.
 */
#include "download/DownloadSpeedCalculator.h"

#include <algorithm>
#include <limits>

namespace wendra {

namespace {

// Caps a 64-bit speed at the largest 32-bit value, so an oversized result saturates instead of
// wrapping.
std::uint32_t ClampSpeed(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool CDownloadFile::CDownloadSpeedCalculator::AddMeasuringPoint(std::uint32_t, std::uint64_t) {
    return false;
}

bool CDownloadFile::CDownloadSpeedCalculator::Recalculate() {
    return false;
}

std::uint32_t CDownloadFile::CDownloadSpeedCalculator::GetCurrentSpeed() {
    return 0;
}

std::uint64_t CDownloadFile::CDownloadSpeedCalculator::GetRemainingSeconds(std::uint64_t) {
    return 0;
}

bool CDownloadFile::CDownloadSpeedCalculatorDefault::AddMeasuringPoint(std::uint32_t durationMs,
                                                                       std::uint64_t bytes) {
    // Slots fill from index 0, so the first count_ slots are always the filled ones; after ten
    // points the oldest slot is overwritten.
    points_[nextIndex_] = SMeasuringPoint{durationMs, bytes};
    // Remembers the newest slot for GetCurrentSpeed, since nextIndex_ already points past it.
    lastIndex_ = nextIndex_;
    nextIndex_ = (nextIndex_ + 1) % kCapacity;
    hasData_ = true;
    if (count_ < kCapacity) ++count_;
    return true;
}

bool CDownloadFile::CDownloadSpeedCalculatorDefault::Recalculate() {
    if (!hasData_) return true;
    if (count_ == 0) {
        averageSpeed_ = 0;
        return false;
    }
    std::uint32_t durationMs = 0;
    std::uint64_t bytes = 0;
    // Sums the filled slots, for example 2000 ms and 6000 bytes in total give 6000 / 2 = 3000
    // bytes per second.
    for (std::uint32_t i = 0; i < count_; ++i) {
        durationMs += points_[i].durationMs;
        bytes += points_[i].bytes;
    }
    // Intervals shorter than a second in sum say too little about the speed.
    averageSpeed_ = durationMs < 1000 ? 0 : ClampSpeed(bytes / (durationMs / 1000));
    return true;
}

std::uint32_t CDownloadFile::CDownloadSpeedCalculatorDefault::GetCurrentSpeed() {
    const SMeasuringPoint& newest = points_[lastIndex_];
    // A zero-length interval would divide by zero, so it reports 0.
    if (newest.durationMs == 0) return 0;
    return ClampSpeed(newest.bytes * 1000 / newest.durationMs);
}

std::uint64_t CDownloadFile::CDownloadSpeedCalculatorDefault::GetRemainingSeconds(
    std::uint64_t bytesRemaining) {
    Recalculate();
    const std::uint32_t average = GetAverageSpeed();
    if (average == 0) return 0;
    // Whole seconds plus one, for example 10000 bytes at 3000 bytes per second give 3 + 1 = 4.
    return bytesRemaining / average + 1;
}

bool CDownloadFile::CDownloadSpeedCalculatorDefault::ResetMeasuringPoint(SMeasuringPoint& point) {
    // Zeroes only the given point; count_ and the indices stay as they are.
    point = SMeasuringPoint{};
    return true;
}

}  // namespace wendra
