#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wendra::cli {

// Wakes the console's render loop: the worker's update event and the signal watcher notify, the
// loop waits. Notify never blocks for long (one short lock) and may come from any thread.
class CUpdateWaiter {
public:
    void Notify() {
        {
            const std::lock_guard lock(mutex_);
            pending_ = true;
        }
        condition_.notify_all();
    }

    // True when woken by Notify (the wake-up is consumed), false after the timeout.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!pending_) {
            idle_ = true;
            condition_.notify_all();
            condition_.wait_for(lock, timeout, [this] { return pending_; });
            idle_ = false;
        }
        const bool woken = pending_;
        pending_ = false;
        return woken;
    }

    // Waits until the loop has taken every wake-up and waits again, i.e. has shown everything
    // notified before: lets a producer (a test's worker) go in step with the loop. False after the
    // timeout.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, timeout, [this] { return idle_ && !pending_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool pending_ = false;
    bool idle_ = false;
};

}  // namespace wendra::cli
