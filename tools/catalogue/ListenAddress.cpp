/*
 * Parses and formats the HOST:PORT listen address. Parse splits at the last colon, so a bracketed
 * IPv6 host keeps its inner colons; it checks the host characters and the port and fills `out`
 * only on success. HostPort reverses this and adds brackets when the host contains a colon.
 */
#include "catalogue/ListenAddress.h"

#include <charconv>

namespace wendra::catalogue {
namespace {

bool HostCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(...).
std::string Quoted(std::string_view text, std::string_view tail) {
    std::string out;
    out += '\'';
    out.append(text);
    out += '\'';
    out.append(tail);
    return out;
}

}  // namespace

bool ListenAddress::Parse(std::string_view text, ListenAddress& out, std::string& reason) {
    // The general reason is set first, so every early return below reports it; only a bad port
    // replaces it, and success clears it.
    reason = Quoted(text, " is not HOST:PORT");
    // Example: "[::1]:8470" splits into "[::1]" and "8470". An unbracketed "::1:80" gives the host
    // "::1", whose colons are then refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    bool ipv6 = false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        ipv6 = true;
    }
    // This rejects both ":8470" and "[]:8470".
    if (host.empty()) return false;
    for (const char c : host) {
        if (!(HostCharacter(c) || (ipv6 && c == ':'))) return false;
    }
    unsigned port = 0;
    const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars into an unsigned value rejects a sign, so "-1" fails. "65536" parses but is out
    // of range, and "80x" stops before the end.
    if (portText.empty() || ec != std::errc() || ptr != portText.data() + portText.size() || port > 65535) {
        reason = Quoted(portText, " is not a port number (0 to 65535)");
        return false;
    }
    out.host = std::string(host);
    // The narrowing cast is exact because the port was checked to be at most 65535.
    out.port = static_cast<std::uint16_t>(port);
    reason.clear();
    return true;
}

std::string ListenAddress::HostPort() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string out;
    if (ipv6) out += '[';
    out += host;
    if (ipv6) out += ']';
    out += ':';
    out += std::to_string(port);
    return out;
}

}  // namespace wendra::catalogue
