#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace wendra::refserver {

// Turns SIGINT and SIGTERM into a call on a thread of its own, where it is safe to stop the
// server (a signal handler could not). BlockSignals must run in the main thread before any other
// thread starts, so that every thread inherits the blocked set and only the watcher receives them.
class SignalWatcher {
public:
    static void BlockSignals();

    // Starts watching; `onSignal` runs once, on the watcher's thread, with the signal's number.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    // Ends the watcher (waking it when no signal came) and waits for `onSignal` to return.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void Watch();

    std::function<void(int)> onSignal_;
    std::atomic<bool> quitting_{false};
    std::thread thread_;
};

}  // namespace wendra::refserver
