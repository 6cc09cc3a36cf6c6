#pragma once

#include <cstdint>
#include <string>

namespace wendra::catalogue {

// One "update" element of an update description. Offline updates carry only from, to and status.
struct UpdateEntry {
    static constexpr const char* kOnline = "online";
    static constexpr const char* kOffline = "offline";
    static constexpr const char* kBeta = "beta";

    int from = 0;
    int to = 0;
    std::string status;
    std::string uri;  // relative to the server's base URL ("files/<name>") or absolute
    std::uint64_t size = 0;
    std::string md5;
    std::string key;
    std::string provided;
    std::string released;  // a date, or "beta"
    std::string filename;

    bool IsOnline() const { return status == kOnline; }
    // The client takes a missing or empty release marker of an online update for a beta release.
    bool IsBeta() const { return released == kBeta || (IsOnline() && released.empty()); }
};

}  // namespace wendra::catalogue
