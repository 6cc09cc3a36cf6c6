#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wendra::frontend {

// When a failed download is tried again: only for failures that the next attempt may not meet (a
// connection cut, refused or stalled, a server error 5xx), a limited number of times, with a pause
// that grows each time. Each attempt resumes from the bytes on disk.
class CDownloadRetry {
public:
    static constexpr int kDefaultTries = 5;
    static constexpr std::chrono::seconds kLongestPause{30};

    // `tries`: how many attempts follow the first one (0: none).
    explicit CDownloadRetry(int tries = kDefaultTries) : tries_(tries < 0 ? 0 : tries) {}

    // Whether the download engine's result (with its text, "HTTP 503" for a status) is worth
    // another attempt.
    static bool IsTransient(int result, std::string_view text);
    // The pause before attempt `retry` (1 for the first retry): 2 s, 4 s, 8 s, ... at most
    // kLongestPause.
    static std::chrono::seconds PauseBefore(int retry);
    // The download engine's result and text from the detail of a failed download's report
    // ("211" or "223 \"{7} Failed to connect ...\""); false when the detail is not of that form.
    static bool ParseFailure(std::string_view detail, int& result, std::string& text);

    // After a failure: the pause before the next attempt, counted as made; none when the failure
    // is not transient or the attempts are used up.
    std::optional<std::chrono::seconds> Next(int result, std::string_view text);
    // The line that announces the attempt Next has just granted: "retrying in 4 s, 2 of 5".
    std::string Announcement(std::chrono::seconds pause) const;
    // A download that made progress starts the count afresh.
    void Reset() { made_ = 0; }

    int GetTries() const { return tries_; }
    int GetMade() const { return made_; }

private:
    int tries_;
    int made_ = 0;
};

}  // namespace wendra::frontend
