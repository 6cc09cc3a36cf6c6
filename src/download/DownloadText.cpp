/*
 * Turns raw HTTP header text into values and builds the downloader's short status and error texts.
 * FindHeaderValue picks one header out of a block, and its result can be passed straight to
 * ParseContentLength. ParseContentRange reads a single range header. FormatFileError sends an
 * errno through SystemErrorMessage into the same "{code} message" shape that FormatClientError
 * builds. ProxyBypassList rewrites a loosely separated list into a comma list, and no function
 * keeps state between calls.
 */
#include "download/DownloadText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace wendra {

namespace {

// Accepts only a non-empty run of ASCII digits, so a sign, a blank or "0x" fails before from_chars
// runs. A value beyond 64 bits makes from_chars report out of range, and the result is false.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Strips only trailing CR and LF, so "Timeout\r\n" becomes "Timeout" while leading or inner ones
// stay.
std::string_view TrimLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> FindHeaderValue(std::string_view block, std::string_view name) {
    std::size_t pos = 0;
    while (pos < block.size()) {
        // Lines are split at LF only. An unterminated last line still counts, and pos then moves
        // past the end, which ends the loop.
        std::size_t end = block.find('\n', pos);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t colon = line.find(':');
        // A line without a colon, such as a status line, is skipped. The first matching line wins,
        // so a repeated header yields its first value.
        if (colon == std::string_view::npos) continue;
        if (EqualsNoCase(Trim(line.substr(0, colon)), name)) return std::string(Trim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ParseContentLength(const std::optional<std::string>& value) {
    std::uint64_t length = 0;
    if (!value || !ParseNumber(*value, length)) return std::nullopt;
    return length;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = Trim(value);
    if (!StartsWithNoCase(value, "bytes ")) return std::nullopt;
    value = Trim(value.substr(6));
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    ContentRange range;
    if (!ParseNumber(value.substr(0, dash), range.first) ||
        !ParseNumber(value.substr(dash + 1, slash - dash - 1), range.last) || range.first > range.last) {
        return std::nullopt;
    }
    const std::string_view total = value.substr(slash + 1);
    if (total != "*") {
        std::uint64_t number = 0;
        // The last byte must lie inside the total, so "bytes 0-1000/1000" fails. A total of "*"
        // leaves total empty.
        if (!ParseNumber(total, number) || range.last >= number) return std::nullopt;
        range.total = number;
    }
    return range;
}

std::string FormatHttpStatus(std::uint32_t status) {
    return "HTTP " + std::to_string(status);
}

std::string FormatClientError(long code, std::string_view message) {
    std::string text = "{";
    text += std::to_string(code);
    text += "} ";
    // Example: code 28 with "Timeout\r\n" gives "{28} Timeout".
    text += TrimLineEnd(message);
    return text;
}

std::string FormatFileError(int error) {
    return FormatClientError(error, SystemErrorMessage(error));
}

std::string SystemErrorMessage(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the message, which need not be in the buffer.
    const char* message = strerror_r(error, buffer, sizeof buffer);
    // A null message gives an empty string.
    return message != nullptr ? std::string(message) : std::string();
}

std::string ProxyBypassList(std::string_view bypass) {
    std::string list;
    std::size_t pos = 0;
    while (pos < bypass.size()) {
        const std::size_t end = bypass.find_first_of("; ,\t\r\n", pos);
        const std::string_view entry =
            bypass.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? bypass.size() : end + 1;
        if (entry.empty() || EqualsNoCase(entry, "<local>")) continue;
        if (!list.empty()) list += ',';
        list.append(entry);
    }
    return list;
}

}  // namespace wendra
