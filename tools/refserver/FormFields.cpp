/*
 * Scans a form body pair by pair and returns the value of the first pair whose decoded name
 * matches.
 */
#include "FormFields.h"

#include "util/UrlEncoding.h"

namespace wendra::refserver {

std::optional<std::string> FormValue(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        // Names are compared after decoding, so "con%74ent" matches "content". The first match
        // wins.
        if (UrlDecodeForm(pair.substr(0, eq)) != name) continue;
        // A bare name without '=' gives an empty value rather than nullopt.
        return eq == std::string_view::npos ? std::string() : UrlDecodeForm(pair.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace wendra::refserver
