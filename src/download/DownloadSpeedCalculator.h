#pragma once

#include <array>
#include <cstdint>

#include "download/DownloadFile.h"

namespace wendra {

// Turns reporting intervals into speeds. The base measures nothing.
class CDownloadFile::CDownloadSpeedCalculator {
public:
    CDownloadSpeedCalculator() = default;
    virtual ~CDownloadSpeedCalculator() = default;
    CDownloadSpeedCalculator(const CDownloadSpeedCalculator&) = delete;
    CDownloadSpeedCalculator& operator=(const CDownloadSpeedCalculator&) = delete;

    virtual bool AddMeasuringPoint(std::uint32_t durationMs, std::uint64_t bytes);
    virtual bool Recalculate();
    // Bytes per second of the newest interval.
    virtual std::uint32_t GetCurrentSpeed();
    // Whole seconds until bytesRemaining have arrived at the average speed, plus one; 0 while the
    // average is unknown.
    virtual std::uint64_t GetRemainingSeconds(std::uint64_t bytesRemaining);
};

// A ring of the ten newest intervals. The average counts only once a whole second has been summed.
class CDownloadFile::CDownloadSpeedCalculatorDefault : public CDownloadFile::CDownloadSpeedCalculator {
public:
    struct SMeasuringPoint {
        std::uint32_t durationMs = 0;
        std::uint64_t bytes = 0;
    };
    static constexpr std::uint32_t kCapacity = 10;

    CDownloadSpeedCalculatorDefault() = default;

    bool AddMeasuringPoint(std::uint32_t durationMs, std::uint64_t bytes) override;
    bool Recalculate() override;
    std::uint32_t GetCurrentSpeed() override;
    std::uint64_t GetRemainingSeconds(std::uint64_t bytesRemaining) override;
    virtual std::uint32_t GetAverageSpeed() const { return averageSpeed_; }
    virtual bool ResetMeasuringPoint(SMeasuringPoint& point);

    std::uint32_t GetCount() const { return count_; }

private:
    std::array<SMeasuringPoint, kCapacity> points_{};
    std::uint32_t count_ = 0;
    std::uint32_t lastIndex_ = 0;
    std::uint32_t nextIndex_ = 0;
    std::uint32_t averageSpeed_ = 0;
    bool hasData_ = true;
};

}  // namespace wendra
