#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wendra::refserver {

// A one-way flag that sleepers can wait on: set once when the server stops, so that a throttled
// transfer or a retry loop wakes at once instead of finishing its sleep.
class StopSignal {
public:
    void Set();
    bool IsSet() const;
    // Waits up to `duration`; true as soon as the flag is set.
    bool WaitFor(std::chrono::steady_clock::duration duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace wendra::refserver
