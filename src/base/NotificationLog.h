#pragma once

#include <mutex>
#include <string>

#include "base/ILogInterface.h"
#include "base/NotificationTarget.h"

namespace wendra {

// Passes notifications to a log as "[%9s] %s" lines (or the bare text with level tags off).
class CNotificationLog : public CNotificationTarget {
public:
    explicit CNotificationLog(ILogInterface* log = nullptr) : log_(log) {}

    // Waits for a line in progress, so the previous log may be destroyed as soon as this returns.
    void SetLog(ILogInterface* log);
    ILogInterface* GetLog() const;

    // False when there is no log.
    bool Notify(const std::string& text, LogLevel level) override;

private:
    mutable std::mutex mutex_;
    ILogInterface* log_;  // not owned
};

}  // namespace wendra
