#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace wendra::refserver {

// The tickets handed out: random texts, each bound to one service and valid for a limited time.
// A ticket may be used any number of times while it is valid. Expired tickets are dropped; the
// store refuses new tickets when it is full of valid ones, so a flood of requests cannot eat the
// server's memory.
class TicketStore {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kLifetime{10};
    static constexpr std::size_t kCapacity = 100000;

    enum class IssueResult { kIssued, kFull, kNoRandom };

    // Tells the time; the server passes the steady clock, tests a clock they move by hand.
    using Now = std::function<Clock::time_point()>;

    explicit TicketStore(Clock::duration lifetime = kLifetime, std::size_t capacity = kCapacity,
                         Now now = &Clock::now)
        : lifetime_(lifetime), capacity_(capacity), now_(std::move(now)) {}

    // A fresh ticket for the service: 32 uppercase hexadecimal digits of 16 random bytes.
    IssueResult Issue(std::string_view service, std::string& ticket);
    // The service a valid ticket is bound to; nullopt for an unknown or expired ticket.
    std::optional<std::string> ServiceOf(std::string_view ticket);

private:
    struct Entry {
        std::string service;
        Clock::time_point expires;
    };
    void DropExpired(Clock::time_point now);

    Clock::duration lifetime_;
    std::size_t capacity_;
    Now now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> tickets_;
};

}  // namespace wendra::refserver
