/*
 * Keeps a bounded queue of notification lines that one thread appends to while another reads or
 * drains it. Every member takes the same mutex. Lines are formatted before the lock is taken, and
 * drained lines are moved out after it is released.
 */
#include "base/NotificationArray.h"

#include <iterator>
#include <utility>

namespace wendra {

CNotificationArray::CNotificationArray() {
    SetThreshold(LogLevel::Step);
    SetLevelTags(false);
}

bool CNotificationArray::Notify(const std::string& text, LogLevel level) {
    // Formats outside the lock so the lock covers only the queue change. Width 7 pads shorter
    // names, as in "[   STEP] ".
    std::string line = GetLevelTags() ? FormatTaggedLine(level, 7, text) : text;
    const std::lock_guard lock(mutex_);
    // Drops the oldest line once the queue is full, so the count never exceeds kMaxLines.
    if (lines_.size() == kMaxLines) lines_.pop_front();
    lines_.push_back(std::move(line));
    return true;
}

std::vector<std::string> CNotificationArray::GetLines() const {
    const std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::string CNotificationArray::GetLastLine() const {
    const std::lock_guard lock(mutex_);
    return lines_.empty() ? std::string() : lines_.back();
}

std::vector<std::string> CNotificationArray::TakeLines() {
    std::deque<std::string> taken;
    {
        const std::lock_guard lock(mutex_);
        // Swapping empties the collector in one step under the lock; the strings are moved into
        // the vector after unlocking.
        taken.swap(lines_);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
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
