#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendra::catalogue {

// "HOST:PORT" of --listen: a name or IPv4 address, or an IPv6 address in brackets ("[::1]:8470").
struct ListenAddress {
    static constexpr std::string_view kDefault = "127.0.0.1:8470";

    std::string host;  // without brackets
    std::uint16_t port = 0;

    // False with a reason for a missing host, a missing or out-of-range port, or stray characters.
    static bool Parse(std::string_view text, ListenAddress& out, std::string& reason);
    // "HOST:PORT" as it goes into a URL (IPv6 in brackets).
    std::string HostPort() const;
};

}  // namespace wendra::catalogue
