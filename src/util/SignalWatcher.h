#pragma once

#include <functional>
#include <thread>

#include "util/UniqueFd.h"

namespace wendra {

// Turns SIGINT and SIGTERM into calls of `onSignal` on a thread of its own: the handler only
// writes the signal's number into a pipe, and that thread does the rest. The previous handlers
// come back when the watcher goes. One watcher at a time per process.
class CSignalWatcher {
public:
    explicit CSignalWatcher(std::function<void(int)> onSignal);
    ~CSignalWatcher();
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // False when the pipe, the thread or a handler could not be set up (or another watcher is on).
    bool IsActive() const { return active_; }

private:
    void Watch();

    std::function<void(int)> onSignal_;
    UniqueFd readEnd_;
    UniqueFd writeEnd_;
    std::thread thread_;
    bool active_ = false;
};

}  // namespace wendra
