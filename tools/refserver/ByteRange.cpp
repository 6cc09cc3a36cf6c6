/*
 * Turns an HTTP Range header into one inclusive byte span of a file of known size, or into "whole
 * file" or "unsatisfiable". Anything it cannot read as a single bytes range falls back to the
 * whole file.
 */
#include "ByteRange.h"

#include <charconv>

#include "util/TextCompare.h"

namespace wendra::refserver {
namespace {

// The whole text must be digits. Empty text, a sign, trailing characters or a value beyond 64 bits
// all fail, so "12x" is refused rather than read as 12.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

ByteRange ByteRange::Resolve(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    header = Trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || header.substr(0, kUnit.size()) != kUnit) return whole;
    const std::string_view rangeText = Trim(header.substr(kUnit.size()));
    // Several ranges are not served as multipart; they get the whole file.
    if (rangeText.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = rangeText.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view startText = Trim(rangeText.substr(0, dash));
    const std::string_view endText = Trim(rangeText.substr(dash + 1));

    ByteRange range;
    range.kind = Kind::kPart;
    if (startText.empty()) {
        std::uint64_t suffix = 0;
        if (!ParseNumber(endText, suffix)) return whole;
        // Suffix form: "bytes=-500" on a 1200-byte file gives 700..1199, and "bytes=-5000" starts
        // at 0. A zero suffix or an empty file leaves no byte to send.
        if (suffix == 0 || size == 0) return {Kind::kUnsatisfiable, 0, 0};
        range.first = size > suffix ? size - suffix : 0;
        range.last = size - 1;
        return range;
    }
    if (!ParseNumber(startText, range.first)) return whole;
    if (endText.empty()) {
        range.last = size == 0 ? 0 : size - 1;
    } else if (!ParseNumber(endText, range.last) || range.last < range.first) {
        return whole;
    }
    // On a 1000-byte file, "bytes=1000-" gets 416, while "bytes=900-5000" is cut to 900..999.
    if (range.first >= size) return {Kind::kUnsatisfiable, 0, 0};
    if (range.last >= size) range.last = size - 1;
    return range;
}

}  // namespace wendra::refserver
