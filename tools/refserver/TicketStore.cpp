/*
 * Issues random tickets bound to a service and looks them up, with one mutex guarding the map. The
 * clock is read before locking, and expired tickets are removed only as they are met.
 */
#include "TicketStore.h"

#include <array>
#include <cstdint>

#include "catalogue/SecureRandom.h"
#include "util/HexCoding.h"

namespace wendra::refserver {

TicketStore::IssueResult TicketStore::Issue(std::string_view service, std::string& ticket) {
    std::array<std::uint8_t, 16> bytes{};
    // Random bytes are drawn before the lock is taken; if that fails, nothing is stored.
    if (!catalogue::FillSecureRandom(bytes)) return IssueResult::kNoRandom;
    const Clock::time_point now = now_();
    const std::lock_guard lock(mutex_);
    // Expired entries are swept only when the map is at capacity, so a store full of valid tickets
    // refuses new ones.
    if (tickets_.size() >= capacity_) DropExpired(now);
    if (tickets_.size() >= capacity_) return IssueResult::kFull;
    ticket = ToHexUpper(bytes);
    tickets_[ticket] = Entry{std::string(service), now + lifetime_};
    return IssueResult::kIssued;
}

std::optional<std::string> TicketStore::ServiceOf(std::string_view ticket) {
    const Clock::time_point now = now_();
    const std::lock_guard lock(mutex_);
    const auto it = tickets_.find(std::string(ticket));
    if (it == tickets_.end()) return std::nullopt;
    // An expiry equal to now already counts as expired, and such a ticket is erased on the spot.
    if (it->second.expires <= now) {
        tickets_.erase(it);
        return std::nullopt;
    }
    return it->second.service;
}

void TicketStore::DropExpired(Clock::time_point now) {
    std::erase_if(tickets_, [now](const auto& item) { return item.second.expires <= now; });
}

}  // namespace wendra::refserver
