/*
 * Implements the stop flag with a mutex and a condition variable; Set wakes every waiter, and the
 * predicate in WaitFor returns true at once when Set came before the wait and rides out spurious
 * wake-ups.
 */
#include "StopSignal.h"

namespace wendra::refserver {

void StopSignal::Set() {
    {
        const std::lock_guard lock(mutex_);
        set_ = true;
    }
    // set_ is written under the lock so that no waiter misses it; the notify comes after
    // unlocking.
    changed_.notify_all();
}

bool StopSignal::IsSet() const {
    const std::lock_guard lock(mutex_);
    return set_;
}

bool StopSignal::WaitFor(std::chrono::steady_clock::duration duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return set_; });
}

}  // namespace wendra::refserver
