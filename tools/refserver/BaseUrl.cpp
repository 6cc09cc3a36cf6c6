/*
 * Builds the absolute base address for answers from the request's Host header, and joins such a
 * base with a path.
 */
#include "BaseUrl.h"

namespace wendra::refserver {
namespace {

// Accepts 1 to 255 characters from letters, digits and . - _ : [ ] only. An IPv6 literal such as
// "[::1]:8470" passes, while a header holding a slash, a space or '@' is replaced by the fallback.
bool PlainHostPort(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string RequestBaseUrl(const httplib::Request& request, std::string_view scheme,
                           const std::string& fallbackHostPort) {
    const std::string host = request.get_header_value("Host");
    return std::string(scheme) + "://" + (PlainHostPort(host) ? host : fallbackHostPort);
}

std::string JoinUrl(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return std::string(base) + "/" + std::string(path);
}

}  // namespace wendra::refserver
