#include "frontend/DownloadRetry.h"

#include <charconv>

namespace wendra::frontend {
namespace {

// The download engine's results that a later attempt may not meet.
constexpr int kTransientResults[] = {
    208,            // no status: the connection ended before an answer
    210,            // reading the body failed
    211,            // the body ended early: the connection was cut
    214,            // no connection
    223,            // the request failed before an answer: refused, reset, unreachable
    237, 238, 239,  // a range answered incompletely
    245, 246,       // time-out before or during the answer
};

}  // namespace

bool CDownloadRetry::IsTransient(int result, std::string_view text) {
    if (result == 0) {
        // An unhandled status: only the server's own errors pass.
        int status = 0;
        if (!text.starts_with("HTTP ")) return false;
        const std::string_view digits = text.substr(5);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
        return error == std::errc() && status >= 500 && status <= 599;
    }
    for (const int transient : kTransientResults) {
        if (transient == result) return true;
    }
    return false;
}

std::chrono::seconds CDownloadRetry::PauseBefore(int retry) {
    if (retry < 1) retry = 1;
    std::chrono::seconds pause{2};
    for (int i = 1; i < retry && pause < kLongestPause; ++i)
        pause *= 2;
    return pause < kLongestPause ? pause : kLongestPause;
}

bool CDownloadRetry::ParseFailure(std::string_view detail, int& result, std::string& text) {
    result = 0;
    text.clear();
    const auto [end, error] = std::from_chars(detail.data(), detail.data() + detail.size(), result);
    if (error != std::errc() || end == detail.data()) return false;
    std::string_view rest(end, static_cast<std::size_t>(detail.data() + detail.size() - end));
    if (rest.empty()) return true;
    if (!rest.starts_with(" \"") || !rest.ends_with('"') || rest.size() < 3) return false;
    text = std::string(rest.substr(2, rest.size() - 3));
    return true;
}

std::optional<std::chrono::seconds> CDownloadRetry::Next(int result, std::string_view text) {
    if (made_ >= tries_ || !IsTransient(result, text)) return std::nullopt;
    ++made_;
    return PauseBefore(made_);
}

std::string CDownloadRetry::Announcement(std::chrono::seconds pause) const {
    return "retrying in " + std::to_string(pause.count()) + " s, " + std::to_string(made_) + " of " +
           std::to_string(tries_);
}

}  // namespace wendra::frontend
