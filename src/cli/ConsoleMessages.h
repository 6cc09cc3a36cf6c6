#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

    bool Notify(const std::string& text, LogLevel level) override;
    std::vector<Message> Take();

    // Warnings, errors and critical failures.
    static bool IsProblem(LogLevel level) { return ToInt(level) <= ToInt(LogLevel::Warning); }

private:
    std::mutex mutex_;
    std::deque<Message> messages_;
};

}  // namespace wendra::cli
