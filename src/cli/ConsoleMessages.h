#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/NotificationTarget.h"

namespace wendra::cli {

// What the console shows of the notifications: the status messages (STEP) and the warnings and
// errors, with their level so that those go to the error stream. The start and end lines of the
// log are left out. The worker notifies while the front end takes: one lock guards the lines.
class CConsoleMessages : public CNotificationTarget {
public:
    using Message = std::pair<LogLevel, std::string>;

    // Only the newest are kept when nobody takes them.
    static constexpr std::size_t kMaxMessages = 10000;

    CConsoleMessages() { SetThreshold(LogLevel::Step); }

    // A failure report as the error handler made it: its code, its detail and its line.
    struct Report {
        int code = 0;
        std::optional<std::string> detail;
        std::string line;
    };
    static constexpr int kDownloadFailed = ErrorCode::kDownloadFailed;
    static constexpr int kNotEnoughSpace = ErrorCode::kNotEnoughSpace;

    bool Notify(const std::string& text, LogLevel level) override;
    std::vector<Message> Take();

    // From the error handler, on the reporting thread, before the report's line arrives.
    void AddReport(int code, std::optional<std::string_view> detail, const std::string& line);
    // The report whose line this is, taken out; none when the line is no report's.
    std::optional<Report> TakeReport(const std::string& line);
    // The newest failed download since the last call.
    std::optional<Report> TakeDownloadFailure();

    // Warnings, errors and critical failures.
    static bool IsProblem(LogLevel level) { return ToInt(level) <= ToInt(LogLevel::Warning); }

private:
    std::mutex mutex_;
    std::deque<Message> messages_;
    std::deque<Report> reports_;
    std::optional<Report> downloadFailure_;
};

}  // namespace wendra::cli
