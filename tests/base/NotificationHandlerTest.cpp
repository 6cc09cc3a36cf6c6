/*
 * Tests CNotificationHandler, which passes each notification on to registered CNotificationTarget
 * objects. A target is called only when the message level is numerically no greater than its
 * threshold, and the handler's result is the AND of the answers from the targets actually called.
 * RecordingTarget stores every call and returns a fixed answer, so delivery and results can be
 * observed. The last test checks that RemoveTarget does not return while another thread is still
 * inside that target's Notify.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/NotificationHandler.h"

namespace wendra {
namespace {

class RecordingTarget : public CNotificationTarget {
public:
    // The answer is fixed at construction, letting a test build a target that refuses every
    // message.
    explicit RecordingTarget(bool answer = true) : answer_(answer) {}
    bool Notify(const std::string& text, LogLevel level) override {
        received.emplace_back(text, level);
        return answer_;
    }
    std::vector<std::pair<std::string, LogLevel>> received;

private:
    bool answer_;
};

TEST(NotificationHandlerTest, DeliversWhenLevelDoesNotExceedThreshold) {
    const struct {
        int level;
        int threshold;
        bool delivered;
    } cases[] = {
        {7, 7, true},   // INFO at INFO
        {8, 7, false},  // DETAIL at INFO
        {0, 7, true},   // 0 passes every threshold comparison
        {0, 1, true},  {11, 7, false}, {11, 10, false}, {10, 10, true},
        {1, 1, true},  {2, 1, false},  {6, 6, true},    {7, 6, false},
    };
    // A fresh handler and target per row keep the counts independent; e.g. DETAIL (8) against an
    // INFO threshold (7) gives 8 > 7, so nothing arrives, while 0 is delivered at thresholds 7 and
    // 1 alike.
    for (const auto& c : cases) {
        CNotificationHandler handler;
        RecordingTarget target;
        target.SetThreshold(static_cast<LogLevel>(c.threshold));
        handler.AddTarget(&target);
        handler.Notify("text", static_cast<LogLevel>(c.level));
        EXPECT_EQ(target.received.size(), c.delivered ? 1u : 0u) << c.level << " at " << c.threshold;
    }
}

TEST(NotificationHandlerTest, DefaultThresholdIsInfoWithLevelTags) {
    RecordingTarget target;
    EXPECT_EQ(target.GetThreshold(), LogLevel::Info);
    EXPECT_TRUE(target.GetLevelTags());
}

TEST(NotificationHandlerTest, ResultIsAndOfCalledTargetsOnly) {
    CNotificationHandler handler;
    // With no targets the result is true, the neutral value of an AND, even for a Critical
    // message.
    EXPECT_TRUE(handler.Notify("nobody listens", LogLevel::Critical));

    RecordingTarget first(true);
    RecordingTarget refusing(false);
    RecordingTarget last(true);
    // An Error threshold lets only levels 2 and 1 (Error, Critical) reach this target.
    refusing.SetThreshold(LogLevel::Error);
    handler.AddTarget(&first);
    handler.AddTarget(&refusing);
    handler.AddTarget(&last);

    // The refusing target is not called at INFO, so its answer does not count.
    EXPECT_TRUE(handler.Notify("info", LogLevel::Info));
    EXPECT_TRUE(refusing.received.empty());

    // Called, it makes the result false; the targets after it are still called.
    EXPECT_FALSE(handler.Notify("error", LogLevel::Error));
    ASSERT_EQ(refusing.received.size(), 1u);
    // last has seen both the Info and the Error message, so the Error one sits at index 1.
    ASSERT_EQ(last.received.size(), 2u);
    EXPECT_EQ(last.received[1].first, "error");
    EXPECT_EQ(last.received[1].second, LogLevel::Error);
}

TEST(NotificationHandlerTest, RemovedTargetIsNoLongerCalled) {
    CNotificationHandler handler;
    RecordingTarget kept;
    RecordingTarget removed;
    handler.AddTarget(&kept);
    handler.AddTarget(&removed);
    // A null target is ignored, as the count of 2 below shows.
    handler.AddTarget(nullptr);
    EXPECT_EQ(handler.GetTargetCount(), 2u);
    handler.RemoveTarget(&removed);
    handler.Notify("after", LogLevel::Info);
    EXPECT_EQ(kept.received.size(), 1u);
    EXPECT_TRUE(removed.received.empty());
}

// A target may be destroyed right after RemoveTarget returns, even while another thread was delivering.
TEST(NotificationHandlerTest, RemoveTargetWaitsForDeliveryInProgress) {
    class SlowTarget : public CNotificationTarget {
    public:
        bool Notify(const std::string&, LogLevel) override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
            return true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    CNotificationHandler handler;
    SlowTarget target;
    handler.AddTarget(&target);
    std::thread worker([&] { handler.Notify("slow", LogLevel::Info); });
    // Spin until the worker is inside Notify, so RemoveTarget is sure to overlap a delivery in
    // progress.
    while (!target.entered)
        std::this_thread::yield();
    handler.RemoveTarget(&target);
    // Notify sleeps 100 ms; finished already being true shows that RemoveTarget blocked until that
    // call returned.
    EXPECT_TRUE(target.finished);
    worker.join();
}

}  // namespace
}  // namespace wendra
