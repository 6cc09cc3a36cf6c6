/*
 * Supplies the base progress handler's pass-through defaults and a default handler that throttles
 * reports. Start must come first: it records the expected, earlier and total byte counts, stamps
 * the report tick and makes the speed calculator. Each Progress then adds bytes. When a report is
 * due, it feeds the bytes and milliseconds since the last report to the calculator and passes the
 * calculator's figures to CProgress. The clock comes in through TickSource and falls back to
 * SteadyTickMs.
 */
#include "download/ProgressHandlerDefault.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace wendra {

// Uses milliseconds of the monotonic steady clock, so changes to the wall clock do not distort
// intervals.
std::uint64_t CDownloadFile::SteadyTickMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool CDownloadFile::CProgressHandler::Start(std::uint64_t, std::uint64_t, std::uint64_t) {
    return true;
}

bool CDownloadFile::CProgressHandler::Progress(std::uint32_t) {
    return true;
}

bool CDownloadFile::CProgressHandler::Finish() {
    return true;
}

// Idle counts as progress of zero bytes, so the default handler can still emit a due report while
// no data arrives.
bool CDownloadFile::CProgressHandler::Idle() {
    return Progress(0);
}

CDownloadFile::CProgressHandlerDefault::CProgressHandlerDefault(CProgress* progress, TickSource clock)
    : CProgressHandler(progress), clock_(std::move(clock)) {
    // An empty TickSource passed explicitly also falls back to the steady clock.
    if (!clock_) clock_ = &CDownloadFile::SteadyTickMs;
}

CDownloadFile::CProgressHandlerDefault::~CProgressHandlerDefault() = default;

bool CDownloadFile::CProgressHandlerDefault::Start(std::uint64_t bytesToLoad, std::uint64_t bytesBefore,
                                                   std::uint64_t bytesTotal) {
    bytesToLoad_ = bytesToLoad;
    bytesBefore_ = bytesBefore;
    bytesTotal_ = bytesTotal;
    lastReportTick_ = clock_();
    nowTick_ = 0;
    elapsedMs_ = 0;
    bytesLoaded_ = 0;
    bytesSinceReport_ = 0;
    // A calculator from an earlier transfer keeps measuring from its points.
    if (!calculator_) {
        auto calculator = std::make_unique<CDownloadSpeedCalculatorDefault>();
        calculator_ = std::move(calculator);
    }
    return true;
}

bool CDownloadFile::CProgressHandlerDefault::Progress(std::uint32_t bytesReceived) {
    // Before the first Start there is no calculator, and received bytes are not counted.
    if (!calculator_) return true;
    bytesSinceReport_ += bytesReceived;
    bytesLoaded_ += bytesReceived;
    nowTick_ = clock_();
    elapsedMs_ = nowTick_ - lastReportTick_;
    // Example: after Start at tick 5000, 4096 bytes at 5600 only accumulate, and 4096 more at 6100
    // report 8192 bytes over 1100 ms. Once the expected count is reached, every later call
    // reports.
    if (elapsedMs_ < 1000 && bytesLoaded_ != bytesToLoad_) return true;

    lastReportTick_ = nowTick_;
    const auto durationMs = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(elapsedMs_, std::numeric_limits<std::uint32_t>::max()));
    calculator_->AddMeasuringPoint(durationMs, bytesSinceReport_);
    calculator_->Recalculate();
    // Clamped at zero when more bytes arrived than were expected.
    const std::uint64_t remaining = bytesToLoad_ > bytesLoaded_ ? bytesToLoad_ - bytesLoaded_ : 0;
    const auto secondsRemaining = static_cast<std::uint32_t>(calculator_->GetRemainingSeconds(remaining));
    bool result = true;
    if (progress_ != nullptr) {
        const std::uint32_t bytesPerSecond = calculator_->GetCurrentSpeed();
        result =
            progress_->OnProgress(bytesBefore_ + bytesLoaded_, bytesTotal_, bytesPerSecond, secondsRemaining);
    }
    bytesSinceReport_ = 0;
    // A false from OnProgress is passed back to the caller.
    return result;
}

}  // namespace wendra
