#pragma once

#include <curl/curl.h>

#include <string>

namespace wendra {

// libcurl's reason for a failed transfer (its error buffer, may be empty), with the system's own
// reason in place of libcurl's general words when the system gave one: "Failed to connect to
// 127.0.0.1 port 1 after 0 ms: Connection refused" rather than "...: Couldn't connect to server".
std::string TransportReason(CURL* handle, CURLcode code, const char* errorBuffer);

// The line that records why a request failed on the way: what it tried to reach, the system's
// reason and libcurl's, e.g. "connect to 127.0.0.1:1 failed: Connection refused (libcurl 7: Failed
// to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server)".
std::string TransportFailureLine(CURL* handle, CURLcode code, const char* errorBuffer);

// Logs that line at DEBUG.
void LogTransportFailure(CURL* handle, CURLcode code, const char* errorBuffer);

}  // namespace wendra
