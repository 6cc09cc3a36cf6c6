#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace wendra::refserver {

// The base URL under which the client reached the server ("http://127.0.0.1:8470"): the server's
// scheme with the request's Host header when that is a plain host[:port], else `fallbackHostPort`
// (the address the server listens on). Addresses in answers are built from it, so a catalogue
// works under whatever name the client used.
std::string RequestBaseUrl(const httplib::Request& request, std::string_view scheme,
                           const std::string& fallbackHostPort);

// `base` + "/" + `path`, with exactly one slash between them.
std::string JoinUrl(std::string_view base, std::string_view path);

}  // namespace wendra::refserver
