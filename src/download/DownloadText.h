#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/TextCompare.h"

namespace wendra {

// Texts and header parsing of the downloader.

// Value of the first "name:" line of a raw header block (name without case), trimmed.
std::optional<std::string> FindHeaderValue(std::string_view block, std::string_view name);
// A Content-Length value: decimal digits only.
std::optional<std::uint64_t> ParseContentLength(const std::optional<std::string>& value);

// "bytes <first>-<last>/<total or *>" of a Content-Range header.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;  // none for "*"
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// "HTTP <status>"
std::string FormatHttpStatus(std::uint32_t status);
// "{<code>} <message>" of a client (libcurl) error, message without trailing CR and LF.
std::string FormatClientError(long code, std::string_view message);
// "{<errno>} <message>" of a file error.
std::string FormatFileError(int error);
// The system's message for an errno value.
std::string SystemErrorMessage(int error);
// A proxy bypass list separated by ';', ',' or white space as libcurl's comma separated list;
// "<local>" has no counterpart and is dropped.
std::string ProxyBypassList(std::string_view bypass);

}  // namespace wendra
