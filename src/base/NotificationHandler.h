#pragma once

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/LogLevel.h"
#include "base/NotificationTarget.h"

namespace wendra {

// The fan-out of notifications to the registered targets, in registration order.
// Notify may be called from any thread; targets must not notify from inside their own Notify.
class CNotificationHandler {
public:
    CNotificationHandler() = default;
    virtual ~CNotificationHandler() = default;
    CNotificationHandler(const CNotificationHandler&) = delete;
    CNotificationHandler& operator=(const CNotificationHandler&) = delete;

    // Appends the target; the handler does not own it. An empty pointer is ignored.
    void AddTarget(CNotificationTarget* target);
    // Takes the target out and waits for deliveries to it in progress: call it before the target goes.
    void RemoveTarget(CNotificationTarget* target);
    std::size_t GetTargetCount() const;

    // The AND of the results of the targets whose threshold admits the level; true when none does.
    bool Notify(const std::string& text, LogLevel level);

private:
    mutable std::shared_mutex mutex_;
    std::vector<CNotificationTarget*> targets_;  // not owned
};

// The process-wide fan-out every part of the program reports to.
extern CNotificationHandler theNotificationHandler;

}  // namespace wendra
