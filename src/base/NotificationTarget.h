#pragma once

#include <atomic>
#include <string>

#include "base/LogLevel.h"

namespace wendra {

// One receiver of notifications. Threshold and level-tag switch may be read by any notifying thread.
class CNotificationTarget {
public:
    CNotificationTarget() = default;
    virtual ~CNotificationTarget() = default;
    CNotificationTarget(const CNotificationTarget&) = delete;
    CNotificationTarget& operator=(const CNotificationTarget&) = delete;

    virtual bool Notify(const std::string& text, LogLevel level) = 0;

    LogLevel GetThreshold() const {
        return static_cast<LogLevel>(threshold_.load(std::memory_order_relaxed));
    }
    void SetThreshold(LogLevel level) { threshold_.store(ToInt(level), std::memory_order_relaxed); }
    bool GetLevelTags() const { return levelTags_.load(std::memory_order_relaxed); }
    void SetLevelTags(bool on) { levelTags_.store(on, std::memory_order_relaxed); }

    // True when a text of this level reaches the target.
    bool Admits(LogLevel level) const { return ToInt(level) <= threshold_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> threshold_{ToInt(LogLevel::Info)};
    std::atomic<bool> levelTags_{true};
};

}  // namespace wendra
