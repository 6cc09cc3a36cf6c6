#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/NotificationTarget.h"

namespace wendra {

// Collects notifications in memory for the front end. The worker appends while the front end reads,
// so every access goes through the collector's own lock.
class CNotificationArray : public CNotificationTarget {
public:
    // Only the newest lines are kept, so a front end that never drains the collector cannot make a
    // long run grow without bound.
    static constexpr std::size_t kMaxLines = 10000;

    // Threshold STEP, level tags off.
    CNotificationArray();

    // Appends "[%7s] %s" (or the bare text with level tags off).
    bool Notify(const std::string& text, LogLevel level) override;

    std::vector<std::string> GetLines() const;
    // The newest line, empty when there is none; a page reads it at every refresh.
    std::string GetLastLine() const;
    // Hands over the collected lines and empties the collector.
    std::vector<std::string> TakeLines();
    std::size_t GetCount() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace wendra
