/*
 * Tests the download retry rules: which failed downloads count as transient, judged by a result
 * number and its text; how long to pause before each try; how a CDownloadRetry with a fixed number
 * of tries hands out pauses and announces them; and how the detail of a failed download splits
 * into that number and text. The pair ParseFailure yields has the same shape as the pair
 * IsTransient and Next take.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frontend/DownloadRetry.h"

namespace wendra::frontend {
namespace {

using std::chrono::seconds;

// Result 0 with an HTTP text is transient only for a full server-error status: "HTTP 503" and
// "HTTP 500" pass, while "HTTP 404", the cut "HTTP 5" and an empty text do not.
TEST(DownloadRetry, OnlyFailuresThatMayPassAreTransient) {
    const struct {
        int result;
        const char* text;
        bool transient;
    } cases[] = {
        {211, "", true},                                           // connection cut
        {223, "{7} Failed to connect to 127.0.0.1 port 9", true},  // refused
        {246, "{28} No data for 60000 ms", true},                  // stalled body
        {245, "", true},                                           // no answer in time
        {210, "{56} Recv failure", true},
        {208, "", true},
        {0, "HTTP 503", true},
        {0, "HTTP 500", true},
        {0, "HTTP 404", false},
        {0, "HTTP 5", false},
        {0, "", false},
        {403, "", false},
        {404, "", false},
        {209, "(13) Permission denied", false},  // the disk's fault: the same next time
        {215, "(28) No space left on device", false},
        {212, "", false},  // cancelled by the user
        {201, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDownloadRetry::IsTransient(c.result, c.text), c.transient) << c.result << " " << c.text;
}

// Try n waits 2^n seconds, so the fourth waits 16; from the fifth on, and still at the fiftieth,
// the pause stays at kLongestPause, so it cannot grow without bound.
TEST(DownloadRetry, PausesGrowAndAreBounded) {
    EXPECT_EQ(CDownloadRetry::PauseBefore(1), seconds(2));
    EXPECT_EQ(CDownloadRetry::PauseBefore(2), seconds(4));
    EXPECT_EQ(CDownloadRetry::PauseBefore(3), seconds(8));
    EXPECT_EQ(CDownloadRetry::PauseBefore(4), seconds(16));
    EXPECT_EQ(CDownloadRetry::PauseBefore(5), CDownloadRetry::kLongestPause);
    EXPECT_EQ(CDownloadRetry::PauseBefore(50), CDownloadRetry::kLongestPause);
}

// With two tries, the first transient failure gets 2 s and "1 of 2". The lasting failure in
// between gets no pause and uses up no try, since the next transient one is still the second, with
// 4 s. After that none are left.
TEST(DownloadRetry, CountsTriesAndAnnouncesThem) {
    CDownloadRetry retry(2);
    std::optional<seconds> pause = retry.Next(211, "");
    ASSERT_TRUE(pause);
    EXPECT_EQ(retry.Announcement(*pause), "retrying in 2 s, 1 of 2");
    EXPECT_FALSE(retry.Next(209, "(13) Permission denied")) << "a lasting failure is not tried again";
    pause = retry.Next(223, "");
    ASSERT_TRUE(pause);
    EXPECT_EQ(retry.Announcement(*pause), "retrying in 4 s, 2 of 2");
    EXPECT_FALSE(retry.Next(211, "")) << "the tries are used up";

    // Zero tries turns retrying off: even a transient failure gets no pause.
    CDownloadRetry none(0);
    EXPECT_FALSE(none.Next(211, ""));
}

// A detail is a result number, optionally followed by a space and a quoted text whose quotes are
// dropped. A detail that starts with a quoted path, an empty one, or one with unquoted words after
// the number is refused. The result of a refused case is never compared, so the 211 beside "211
// junk" asserts nothing.
TEST(DownloadRetry, ParsesTheDetailOfAFailedDownload) {
    const struct {
        const char* detail;
        bool parsed;
        int result;
        const char* text;
    } cases[] = {
        {"211", true, 211, ""},
        {"223 \"{7} Failed to connect\"", true, 223, "{7} Failed to connect"},
        {"0 \"HTTP 503\"", true, 0, "HTTP 503"},
        {"\"/tmp/x\": No such file or directory", false, 0, ""},
        {"", false, 0, ""},
        {"211 junk", false, 211, ""},
    };
    for (const auto& c : cases) {
        int result = -1;
        std::string text;
        EXPECT_EQ(CDownloadRetry::ParseFailure(c.detail, result, text), c.parsed) << c.detail;
        if (c.parsed) {
            EXPECT_EQ(result, c.result) << c.detail;
            EXPECT_EQ(text, c.text) << c.detail;
        }
    }
}

}  // namespace
}  // namespace wendra::frontend
