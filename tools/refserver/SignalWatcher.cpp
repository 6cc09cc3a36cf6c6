/*
 * Waits for SIGINT or SIGTERM with sigwait on a thread of its own and calls the callback there.
 * sigwait only receives the signals reliably when they are blocked in every thread, which
 * BlockSignals arranges. The destructor sets quitting_ and then sends SIGUSR1 to the watcher
 * thread, so that a watcher still waiting returns and can be joined.
 */
#include "SignalWatcher.h"

#include <pthread.h>
#include <signal.h>

namespace wendra::refserver {
namespace {

// SIGUSR1 only wakes the watcher when the process ends without a stop signal.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void SignalWatcher::BlockSignals() {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)), thread_([this] { Watch(); }) {}

SignalWatcher::~SignalWatcher() {
    quitting_.store(true);
    // quitting_ is stored before the kill so that the woken watcher sees it.
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
}

void SignalWatcher::Watch() {
    const sigset_t set = WatchedSignals();
    while (true) {
        int signal = 0;
        // A failed sigwait simply waits again.
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            // A SIGUSR1 while quitting_ is still false is ignored.
            if (quitting_.load()) return;
            continue;
        }
        // Watching ends after the callback, so a second stop signal stays blocked and pending
        // instead of calling it again.
        onSignal_(signal);
        return;
    }
}

}  // namespace wendra::refserver
