#pragma once

#include <atomic>

namespace wendra {

// A stop request one thread gives and another checks, e.g. a signal watcher cancelling a service
// request that blocks the window thread. The owner outlives every user; users only read it.
class CCancelToken {
public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    void Reset() { cancelled_.store(false, std::memory_order_relaxed); }
    bool IsCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace wendra
