/*
 * Captures what the global notification handler sends while the object lives, one "LEVEL|text"
 * string per notification, for tests to compare. Notify and Lines take the same mutex, so reports
 * from several threads can be recorded, and Lines hands back a copy.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "base/NotificationTarget.h"
#include "support/RecordingFrontEnd.h"

namespace wendra::test {

// Registered with theNotificationHandler for its lifetime; keeps "LEVEL|text" per notification.
class RecordedNotifications : public CNotificationTarget {
public:
    explicit RecordedNotifications(LogLevel threshold = LogLevel::Trace) {
        SetThreshold(threshold);
        theNotificationHandler.AddTarget(this);
    }
    ~RecordedNotifications() override { theNotificationHandler.RemoveTarget(this); }

    bool Notify(const std::string& text, LogLevel level) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::string(GetLogLevelName(level)) + "|" + text);
        return true;
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const Lines can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace wendra::test
