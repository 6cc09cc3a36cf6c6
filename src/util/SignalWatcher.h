#pragma once

#include <csignal>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra {

// Turns signals (SIGINT and SIGTERM unless told otherwise) into calls of `onSignal` on a thread of
// its own: the handler only writes the signal's number into a pipe, and that thread does the rest.
// The previous handlers come back when the watcher goes. One watcher at a time per process.
// SIGWINCH restarts the calls it interrupts (a resize must not fail anybody's read); the others
// do not, so that a blocking call returns and sees the wake-up sooner.
class CSignalWatcher {
public:
    static constexpr std::size_t kMaxSignals = 4;

    explicit CSignalWatcher(std::function<void(int)> onSignal,
                            std::initializer_list<int> signals = {SIGINT, SIGTERM});
    ~CSignalWatcher();
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // False when the pipe, the thread or a handler could not be set up (or another watcher is on).
    bool IsActive() const { return active_; }

private:
    void Watch();

    std::function<void(int)> onSignal_;
    std::vector<int> signals_;
    UniqueFd readEnd_;
    UniqueFd writeEnd_;
    std::thread thread_;
    bool active_ = false;
};

}  // namespace wendra
