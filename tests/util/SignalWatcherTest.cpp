/*
 * CSignalWatcher sends SIGINT and SIGTERM to a callback while it lives and puts the earlier
 * handlers back when it is destroyed. The test first installs a counting handler, so it can tell
 * whether a raised signal reached the watcher or that earlier handler. At the end it restores the
 * process's own handlers. Received gathers the callback's signals under a mutex so the test thread
 * can wait for them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "util/SignalWatcher.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

std::atomic<int> gPreviousCalls{0};
// Counts the runs of the earlier handler. It is atomic because a signal handler writes it.
extern "C" void CountingHandler(int) {
    gPreviousCalls.fetch_add(1);
}

struct Received {
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<int> signals;

    void Add(int signal) {
        {
            const std::lock_guard lock(mutex);
            signals.push_back(signal);
        }
        condition.notify_all();
    }
    // Waits up to five seconds for at least count signals in all, and returns false on timeout
    // instead of hanging the test.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, 5s, [&] { return signals.size() >= count; });
    }
};

TEST(SignalWatcher, SignalsReachTheCallbackAndTheOldHandlersComeBack) {
    gPreviousCalls.store(0);
    struct sigaction counting {};
    counting.sa_handler = CountingHandler;
    ::sigemptyset(&counting.sa_mask);
    struct sigaction savedInt {};
    struct sigaction savedTerm {};
    ASSERT_EQ(::sigaction(SIGINT, &counting, &savedInt), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &counting, &savedTerm), 0);

    // Declared outside the watcher's scope because the callback keeps a reference to it, so it
    // must outlive the watcher.
    Received received;
    {
        CSignalWatcher watcher([&received](int signal) { received.Add(signal); });
        ASSERT_TRUE(watcher.IsActive());
        // Only one watcher per process: a second one stays inactive and changes nothing.
        CSignalWatcher second([](int) {});
        EXPECT_FALSE(second.IsActive());

        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(received.WaitFor(1));
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(received.WaitFor(2));
    }
    EXPECT_EQ(received.signals, (std::vector<int>{SIGTERM, SIGINT}));
    // Zero shows that neither raised signal reached the earlier handler while the watcher was
    // active.
    EXPECT_EQ(gPreviousCalls.load(), 0);

    // Gone: the earlier handler gets the signal again.
    ASSERT_EQ(::raise(SIGINT), 0);
    // raise delivers to the calling thread before it returns, so the count is already 1 without
    // any waiting.
    EXPECT_EQ(gPreviousCalls.load(), 1);

    // And a new watcher may start.
    {
        CSignalWatcher again([&received](int signal) { received.Add(signal); });
        EXPECT_TRUE(again.IsActive());
        ASSERT_EQ(::raise(SIGINT), 0);
        // Three in all: the two from the first watcher plus this one.
        ASSERT_TRUE(received.WaitFor(3));
    }
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
}

}  // namespace
}  // namespace wendra
