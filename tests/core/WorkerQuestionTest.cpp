// The worker's message box reaches the front end's thread and its answer comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/WorkerQuestion.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

// Serves until the asking thread has its answer (bounded).
template <class Future>
bool ServeUntilReady(CWorkerQuestion& question, Future& asked, int answer, std::string* shown = nullptr,
                     std::thread::id* shownOn = nullptr) {
    // Up to 2000 rounds with a 1 ms wait each, about two seconds. Each round offers the pending
    // question to the callback on this thread.
    for (int i = 0; i < 2000 && asked.wait_for(1ms) != std::future_status::ready; ++i) {
        question.Serve([&](int type, const std::string& text) {
            if (shown != nullptr) *shown = std::to_string(type) + ":" + text;
            if (shownOn != nullptr) *shownOn = std::this_thread::get_id();
            return answer;
        });
    }
    // True only if the asking thread returned within those rounds.
    return asked.wait_for(0s) == std::future_status::ready;
}

TEST(WorkerQuestionTest, TheAnswerOfTheFrontEndsThreadReachesTheWorker) {
    CWorkerQuestion question;
    std::atomic<int> wakes{0};
    // Ask blocks on the async thread. Its third argument is counted by wakes, and its fourth,
    // always true here, keeps the wait going.
    auto asked = std::async(std::launch::async, [&] {
        return question.Ask(
            0x31, "not enough space", [&] { ++wakes; }, [] { return true; });
    });
    std::string shown;
    std::thread::id shownOn;
    ASSERT_TRUE(ServeUntilReady(question, asked, 2, &shown, &shownOn));
    EXPECT_EQ(asked.get(), 2);
    // The type arrives in decimal: 0x31 is 49.
    EXPECT_EQ(shown, "49:not enough space");
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    // The third argument was called exactly once for this question.
    EXPECT_EQ(wakes.load(), 1);
    // Once answered, the question is gone and Serve reports that nothing was shown.
    EXPECT_FALSE(question.Serve([](int, const std::string&) { return 1; })) << "nothing left to show";
}

TEST(WorkerQuestionTest, AWorkerThatIsStoppedStopsWaitingAndALateAnswerIsDropped) {
    CWorkerQuestion question;
    std::atomic<bool> wanted{true};
    auto asked = std::async(std::launch::async,
                            [&] { return question.Ask(1, "question", {}, [&] { return wanted.load(); }); });
    for (int i = 0; i < 2000 && !question.HasQuestion(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(question.HasQuestion());
    // The front end shows the box; the worker is stopped while it is open.
    const bool served = question.Serve([&](int, const std::string&) {
        wanted = false;
        EXPECT_EQ(asked.wait_for(5s), std::future_status::ready) << "the stopped worker still waits";
        return 1;
    });
    EXPECT_TRUE(served);
    // The answer 1, given after the stop, is dropped, and Ask returns 0.
    EXPECT_EQ(asked.get(), 0);

    // Nobody serves: the stop alone ends the wait.
    wanted = true;
    auto unanswered = std::async(std::launch::async,
                                 [&] { return question.Ask(1, "again", {}, [&] { return wanted.load(); }); });
    // Gives the second Ask time to start waiting before the stop.
    std::this_thread::sleep_for(20ms);
    wanted = false;
    ASSERT_EQ(unanswered.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(unanswered.get(), 0);
    // A stopped question is removed, so a later Serve would not show it.
    EXPECT_FALSE(question.HasQuestion());
}

}  // namespace
}  // namespace wendra
