/*
 * Holds the process-wide list of targets behind a shared_mutex. Adding and removing take it
 * exclusively, while delivery takes it shared, so several threads deliver at once and a removal
 * waits for them.
 */
#include "base/NotificationHandler.h"

#include <algorithm>
#include <mutex>

namespace wendra {

CNotificationHandler theNotificationHandler;

void CNotificationHandler::AddTarget(CNotificationTarget* target) {
    if (target == nullptr) return;
    // The exclusive lock waits until every Notify in progress has released its shared lock.
    const std::unique_lock lock(mutex_);
    targets_.push_back(target);
}

void CNotificationHandler::RemoveTarget(CNotificationTarget* target) {
    const std::unique_lock lock(mutex_);
    // std::erase removes every copy of the pointer, so a target added twice is taken out
    // completely.
    std::erase(targets_, target);
}

std::size_t CNotificationHandler::GetTargetCount() const {
    const std::shared_lock lock(mutex_);
    return targets_.size();
}

bool CNotificationHandler::Notify(const std::string& text, LogLevel level) {
    // Shared: both threads deliver at once; each target serialises on its own lock.
    const std::shared_lock lock(mutex_);
    bool result = true;
    for (CNotificationTarget* target : targets_) {
        // Each target is called before `&& result` is evaluated, so one failure does not skip
        // later targets.
        if (target->Admits(level)) result = target->Notify(text, level) && result;
    }
    return result;
}

}  // namespace wendra
