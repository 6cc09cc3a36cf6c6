// The thread base: a pause belongs to one thread run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/Thread.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

// Waits until let go, passes one progress point and ends.
class OnePoint : public CThread {
public:
    ~OnePoint() override { StopAndJoin(); }
    std::atomic<bool> go{false};
    std::atomic<int> passed{0};

protected:
    int Run() override {
        while (!go.load())
            std::this_thread::sleep_for(1ms);
        if (WaitWhilePaused()) passed.fetch_add(1);
        return 3;
    }
};

TEST(ThreadTest, StartAfterAPausedRunEndedDoesNotStartPaused) {
    OnePoint worker;
    // The earlier run was paused and then ended (it failed, or was stopped, while paused).
    ASSERT_TRUE(worker.Start());
    worker.Pause();
    worker.Stop();
    worker.go = true;
    ASSERT_TRUE(worker.Join(5000));
    EXPECT_EQ(worker.passed.load(), 0);
    ASSERT_TRUE(worker.IsPaused());

    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsPaused());
    const bool ended = worker.Join(5000);
    if (!ended) worker.Stop();  // a run started paused hangs at its first progress point
    EXPECT_TRUE(ended) << "a new run started paused";
    EXPECT_EQ(worker.passed.load(), 1);
    EXPECT_EQ(worker.GetExitCode(), 3);
}

TEST(ThreadTest, PauseAfterStartStillHoldsTheRun) {
    // A pause given to the running thread is kept; only a new Start clears it.
    class Holding : public CThread {
    public:
        ~Holding() override { StopAndJoin(); }
        std::atomic<bool> started{false};
        std::atomic<int> passed{0};

    protected:
        int Run() override {
            started = true;
            while (passed.load() < 1000 && WaitWhilePaused()) {
                passed.fetch_add(1);
                std::this_thread::sleep_for(1ms);
            }
            return 0;
        }
    } worker;
    ASSERT_TRUE(worker.Start());
    worker.Pause();
    std::this_thread::sleep_for(50ms);
    const int held = worker.passed.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(worker.passed.load(), held);
    EXPECT_TRUE(worker.IsPaused());
    worker.Resume();
    EXPECT_TRUE(worker.Join(10000));
}

}  // namespace
}  // namespace wendra
