#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/NotificationHandler.h"
#include "base/NotificationTarget.h"
#include "download/DownloadFile.h"
#include "support/ScopedEnv.h"

namespace wendra::test::dl {

// Bytes that differ at every position of a few MiB, so a shifted or repeated piece shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 7) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::uint64_t FileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Compares file contents without printing megabytes: sizes and the first differing offset.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return ::testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                         << ", first difference at " << i;
}

// Keeps the machine's proxy settings away from loopback tests.
class NoProxyEnvironment {
public:
    NoProxyEnvironment()
        : http_("http_proxy", std::nullopt),
          https_("https_proxy", std::nullopt),
          httpsUpper_("HTTPS_PROXY", std::nullopt),
          all_("all_proxy", std::nullopt),
          allUpper_("ALL_PROXY", std::nullopt),
          no_("no_proxy", std::nullopt),
          noUpper_("NO_PROXY", std::nullopt) {}

private:
    ScopedEnv http_, https_, httpsUpper_, all_, allUpper_, no_, noUpper_;
};

// A handler that records the events and cancels once `cancelAfter` bytes have arrived.
class EventHandler : public CDownloadFile::CProgressHandler {
public:
    struct Start {
        std::uint64_t toLoad, before, total;
    };
    std::vector<Start> starts;
    std::uint64_t bytes = 0;
    int progressCalls = 0;
    int finishes = 0;
    std::uint64_t cancelAfter = UINT64_MAX;

    bool Start(std::uint64_t toLoad, std::uint64_t before, std::uint64_t total) override {
        starts.push_back({toLoad, before, total});
        return true;
    }
    bool Progress(std::uint32_t n) override {
        ++progressCalls;
        bytes += n;
        return bytes < cancelAfter;
    }
    bool Finish() override {
        ++finishes;
        return true;
    }
};

// Collects the notifications while registered.
class LogCapture : public CNotificationTarget {
public:
    LogCapture() {
        SetThreshold(LogLevel::Trace);
        theNotificationHandler.AddTarget(this);
    }
    ~LogCapture() override { theNotificationHandler.RemoveTarget(this); }
    bool Notify(const std::string& text, LogLevel level) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::to_string(ToInt(level)) + "|" + text);
        return true;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that begin with "DownloadMode", as "<level>|<text>".
    std::vector<std::string> ModeLines() const {
        std::vector<std::string> out;
        for (const std::string& line : Lines()) {
            if (line.find("|DownloadMode") != std::string::npos) out.push_back(line);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace wendra::test::dl
