/*
 * Collects notification lines in memory behind a mutex, so threads can Notify while another thread
 * reads. GetLines returns a copy. TakeLines hands over the lines and leaves the array empty. By
 * default lines come untagged with a Step threshold.
 */
#include "app/NotificationArray.h"

#include <utility>

namespace wendra {

CNotificationArray::CNotificationArray() {
    SetThreshold(LogLevel::Step);
    SetLevelTags(false);
    lines_.reserve(100);
}

bool CNotificationArray::Notify(const std::string& text, LogLevel level) {
    // The line is formatted before the lock is taken, which keeps the locked section short.
    std::string line = GetLevelTags() ? FormatTaggedLine(level, 7, text) : text;
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    return true;
}

std::vector<std::string> CNotificationArray::GetLines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> CNotificationArray::TakeLines() {
    std::vector<std::string> taken;
    const std::lock_guard lock(mutex_);
    // The swap moves the lines out without copying them and leaves lines_ empty for the next
    // Notify.
    taken.swap(lines_);
    return taken;
}

std::size_t CNotificationArray::GetCount() const {
    const std::lock_guard lock(mutex_);
    return lines_.size();
}

void CNotificationArray::Clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace wendra
