#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "StopSignal.h"

namespace wendra::refserver {

// Paces one transfer to a rate in bytes per second (0: as fast as possible), in pieces small
// enough that the rate holds over short spans as well.
class Throttle {
public:
    static constexpr std::size_t kMaxPiece = 64 * 1024;
    static constexpr std::size_t kMinPiece = 1024;

    Throttle(std::uint64_t bytesPerSecond, const StopSignal& stop);

    // Bytes to send in the next piece.
    std::size_t PieceSize() const { return piece_; }
    // Waits until `sent` bytes (counted from construction) are due at the rate; false when the
    // server stops meanwhile.
    bool Pace(std::uint64_t sent) const;

private:
    std::uint64_t rate_;
    std::size_t piece_;
    const StopSignal& stop_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace wendra::refserver
