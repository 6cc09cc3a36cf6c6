#pragma once

#include <cstdint>
#include <memory>

#include "download/DownloadFile.h"
#include "download/DownloadSpeedCalculator.h"

namespace wendra {

// Measures a transfer and reports to the caller's CProgress at most once a second and once more
// when the last expected byte has arrived: bytes done (earlier runs included), total, the speed of
// the newest interval and the remaining seconds from the ten-interval average.
class CDownloadFile::CProgressHandlerDefault : public CDownloadFile::CProgressHandler {
public:
    explicit CProgressHandlerDefault(CProgress* progress, TickSource clock = &CDownloadFile::SteadyTickMs);
    ~CProgressHandlerDefault() override;

    // Resets the counters of one transfer; the calculator (made at the first Start) keeps its points.
    bool Start(std::uint64_t bytesToLoad, std::uint64_t bytesBefore, std::uint64_t bytesTotal) override;
    bool Progress(std::uint32_t bytesReceived) override;

    CDownloadSpeedCalculator* GetCalculator() const { return calculator_.get(); }

private:
    TickSource clock_;
    std::unique_ptr<CDownloadSpeedCalculator> calculator_;
    std::uint64_t lastReportTick_ = 0;
    std::uint64_t nowTick_ = 0;
    std::uint64_t elapsedMs_ = 0;
    std::uint64_t bytesToLoad_ = 0;
    std::uint64_t bytesBefore_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::uint64_t bytesLoaded_ = 0;
    std::uint64_t bytesSinceReport_ = 0;
};

}  // namespace wendra
