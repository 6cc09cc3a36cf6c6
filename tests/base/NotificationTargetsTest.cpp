/*
 * Tests two notification targets: CNotificationLog, which formats a line and writes it to an
 * ILogInterface, and CNotificationArray, which keeps formatted lines in memory for another thread
 * to read or take. With level tags on, both put the level name in brackets before the text, padded
 * on the left to 9 characters in the log and 7 in the array, where CRITICAL's 8 letters simply
 * overflow. Further tests check that SetLog waits out a running write and that the array keeps
 * only its newest kMaxLines lines. They also check that concurrent notifiers and a taker lose and
 * reorder nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/LogNull.h"
#include "base/NotificationArray.h"
#include "base/NotificationHandler.h"
#include "base/NotificationLog.h"

namespace wendra {
namespace {

class RecordingLog : public ILogInterface {
public:
    // Stores each written line so the exact formatted text can be compared.
    void Write(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// One row of a formatting table shared by the log and array tests: the level as a raw integer,
// whether tags are on, the input text and the expected line.
struct LineCase {
    int level;
    bool tags;
    const char* text;
    const char* line;
};

TEST(NotificationLogTest, LineFormat) {
    const LineCase cases[] = {
        {1, true, "x", "[ CRITICAL] x"},
        {7, true, "hello", "[     INFO] hello"},
        {4, true, " ", "[      END]  "},
        {10, true, "a b", "[    TRACE] a b"},
        {0, true, "zero", "[  unknown] zero"},
        {11, true, "eleven", "[  unknown] eleven"},
        {7, true, "", ""},  // an empty text stays empty: the log line is the time prefix alone
        {7, false, "plain", "plain"},
        {7, true, "100% %s %n", "[     INFO] 100% %s %n"},
    };
    // Worked example: INFO has 4 letters, so 5 spaces pad it to 9 inside the brackets; the "%s %n"
    // row shows the text comes out verbatim.
    for (const auto& c : cases) {
        RecordingLog log;
        CNotificationLog target(&log);
        target.SetLevelTags(c.tags);
        // With a log set, Notify answers true, and each call writes exactly one line.
        EXPECT_TRUE(target.Notify(c.text, static_cast<LogLevel>(c.level)));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.line);
    }
}

TEST(NotificationLogTest, WithoutLogAnswersFalse) {
    CNotificationLog target;
    // With no log the message is dropped and Notify answers false; CLogNull counts as a log, so
    // the same call then answers true.
    EXPECT_FALSE(target.Notify("lost", LogLevel::Info));
    CLogNull null;
    target.SetLog(&null);
    EXPECT_TRUE(target.Notify("swallowed", LogLevel::Info));
    target.SetLog(nullptr);
    EXPECT_FALSE(target.Notify("lost", LogLevel::Info));
}

// After SetLog returns, the previous log may be destroyed: a write in progress has ended.
TEST(NotificationLogTest, SetLogWaitsForWriteInProgress) {
    class SlowLog : public ILogInterface {
    public:
        void Write(const std::string&) override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    SlowLog log;
    CNotificationLog target(&log);
    std::thread worker([&] { target.Notify("slow", LogLevel::Info); });
    // Wait until Write is running so that SetLog(nullptr) overlaps it.
    while (!log.entered)
        std::this_thread::yield();
    target.SetLog(nullptr);
    // Write sleeps 100 ms; finished already being true proves SetLog blocked until the write
    // ended.
    EXPECT_TRUE(log.finished);
    worker.join();
}

TEST(NotificationArrayTest, CollectsStepAndMoreSevereWithoutTags) {
    CNotificationArray array;
    // The array's defaults differ from the base target's (Info, with tags): Step threshold and no
    // tags, so Info (7) is filtered out while Step (6) and Error (2) pass.
    EXPECT_EQ(array.GetThreshold(), LogLevel::Step);
    EXPECT_FALSE(array.GetLevelTags());
    CNotificationHandler handler;
    handler.AddTarget(&array);
    handler.Notify("step", LogLevel::Step);
    handler.Notify("info", LogLevel::Info);
    handler.Notify("error", LogLevel::Error);
    EXPECT_EQ(array.GetLines(), (std::vector<std::string>{"step", "error"}));
}

TEST(NotificationArrayTest, LineFormatWithTags) {
    const LineCase cases[] = {
        {6, true, "x", "[   STEP] x"}, {1, true, "x", "[CRITICAL] x"}, {9, true, "x", "[  DEBUG] x"},
        {0, true, "x", "[unknown] x"}, {2, true, "", "[  ERROR] "},    {6, false, "x", "x"},
    };
    // Worked example: STEP has 4 letters, padded with 3 spaces to 7; an empty text still gets its
    // tag here, while the log writes an empty line.
    for (const auto& c : cases) {
        CNotificationArray array;
        array.SetLevelTags(c.tags);
        EXPECT_TRUE(array.Notify(c.text, static_cast<LogLevel>(c.level)));
        EXPECT_EQ(array.GetLines(), std::vector<std::string>{c.line});
    }
}

TEST(NotificationArrayTest, TakeLinesEmptiesTheCollector) {
    CNotificationArray array;
    array.Notify("a", LogLevel::Step);
    array.Notify("b", LogLevel::Step);
    // TakeLines returns the lines in arrival order and leaves the array empty, so later lines
    // start a new batch.
    EXPECT_EQ(array.TakeLines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(array.GetCount(), 0u);
    array.Notify("c", LogLevel::Step);
    EXPECT_EQ(array.GetLines(), std::vector<std::string>{"c"});
}

TEST(NotificationArrayTest, LastLineIsTheNewestOrEmpty) {
    CNotificationArray array;
    // An empty array, whether new or drained, yields an empty string.
    EXPECT_EQ(array.GetLastLine(), "");
    array.Notify("a", LogLevel::Step);
    array.Notify("b", LogLevel::Warning);
    EXPECT_EQ(array.GetLastLine(), "b");
    array.TakeLines();
    EXPECT_EQ(array.GetLastLine(), "");
}

TEST(NotificationArrayTest, KeepsOnlyTheNewestLinesWhenNeverDrained) {
    CNotificationArray array;
    // Five lines more than the capacity: the oldest five, "0" to "4", are dropped, so the kept
    // window runs from "5" to total - 1.
    const std::size_t total = CNotificationArray::kMaxLines + 5;
    for (std::size_t i = 0; i < total; ++i)
        array.Notify(std::to_string(i), LogLevel::Step);
    const std::vector<std::string> lines = array.TakeLines();
    ASSERT_EQ(lines.size(), CNotificationArray::kMaxLines);
    EXPECT_EQ(lines.front(), "5");
    EXPECT_EQ(lines.back(), std::to_string(total - 1));
}

// Worker and front end notify at once while the front end takes the lines away.
TEST(NotificationArrayTest, TwoThreadsNotifyWhileAThirdTakes) {
    constexpr int kPerThread = 5000;
    CNotificationArray array;
    CNotificationHandler handler;
    handler.AddTarget(&array);

    std::atomic<bool> done{false};
    std::vector<std::string> taken;
    // Drains continuously until both writers finish; taken is touched only by this thread until it
    // is joined.
    std::thread reader([&] {
        while (!done) {
            for (auto& line : array.TakeLines())
                taken.push_back(std::move(line));
        }
    });
    auto writer = [&](char name) {
        for (int i = 0; i < kPerThread; ++i) {
            std::string text(1, name);
            text += std::to_string(i);
            handler.Notify(text, LogLevel::Step);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    done = true;
    reader.join();
    // Lines posted after the reader's last TakeLines are collected here, so none are missed.
    for (auto& line : array.TakeLines())
        taken.push_back(std::move(line));

    ASSERT_EQ(taken.size(), 2u * kPerThread);
    // Each thread's lines arrive complete and in the order it sent them.
    int next[2] = {0, 0};
    for (const std::string& line : taken) {
        // The first character names the writer, and the rest must count up from 0 for that writer,
        // so a lost, doubled or swapped line fails the comparison.
        const int who = line[0] == 'a' ? 0 : 1;
        ASSERT_EQ(line.substr(1), std::to_string(next[who])) << line;
        ++next[who];
    }
}

}  // namespace
}  // namespace wendra
