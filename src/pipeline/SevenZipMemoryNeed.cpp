/*
 * Estimates the memory a 7z block needs from the method text 7-Zip reports for it, and gives a
 * default limit to compare that estimate against. OfMethod splits the text into coders at spaces
 * and each coder into arguments at colons. It adds the LZMA or LZMA2 dictionary and any PPMd "mem"
 * size, both read by ParseSize. All arithmetic saturates at the 64-bit maximum instead of
 * wrapping, so an absurd size still reads as too large.
 */
#include "pipeline/SevenZipMemoryNeed.h"

#include <unistd.h>

#include <charconv>
#include <limits>

namespace wendra {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t AddSaturated(std::uint64_t a, std::uint64_t b) {
    // Checking against max minus b before adding avoids overflow, so the sum never wraps to a
    // small value.
    return a > kSaturated - b ? kSaturated : a + b;
}

}  // namespace

std::uint64_t SevenZipMemoryNeed::ParseSize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No leading digits, or a number too large for 64 bits, gives 0.
    if (error != std::errc() || end == text.data()) return 0;
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    unsigned shift = 0;
    if (suffix.empty()) {
        // A power of two is shown by its exponent.
        return value < 64 ? std::uint64_t{1} << value : kSaturated;
    }
    if (suffix == "b") {
        shift = 0;
    } else if (suffix == "k") {
        shift = 10;
    } else if (suffix == "m") {
        shift = 20;
    } else if (suffix == "g") {
        shift = 30;
    } else {
        // Suffixes are lowercase only; "1536M" gives 0, as text that cannot be read.
        return 0;
    }
    // For example, "1536m" gives 1536 << 20 = 1,610,612,736; comparing with max >> shift catches a
    // shift that would lose high bits.
    return value > (kSaturated >> shift) ? kSaturated : value << shift;
}

std::uint64_t SevenZipMemoryNeed::OfMethod(std::string_view method) {
    std::uint64_t need = 0;
    while (!method.empty()) {
        const std::size_t space = method.find(' ');
        const std::string_view coder = method.substr(0, space);
        // The rest is cut before any `continue`, so a coder without a colon, such as "BCJ", cannot
        // stall the loop.
        method = space == std::string_view::npos ? std::string_view() : method.substr(space + 1);

        const std::size_t colon = coder.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = coder.substr(0, colon);
        std::string_view arguments = coder.substr(colon + 1);
        if (name == "LZMA" || name == "LZMA2") {
            // The dictionary comes first; "lc", "lp", "pb" may follow.
            need = AddSaturated(need, ParseSize(arguments.substr(0, arguments.find(':'))));
        } else if (name == "PPMD") {
            while (!arguments.empty()) {
                const std::size_t next = arguments.find(':');
                const std::string_view argument = arguments.substr(0, next);
                arguments = next == std::string_view::npos ? std::string_view() : arguments.substr(next + 1);
                // For example, "PPMD:o6:mem192m" skips "o6" and adds "192m", which is 201,326,592.
                if (argument.starts_with("mem")) need = AddSaturated(need, ParseSize(argument.substr(3)));
            }
        }
    }
    return need;
}

std::uint64_t SevenZipMemoryNeed::DefaultLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{256} << 20;
    const auto total = static_cast<std::uint64_t>(pages);
    const auto size = static_cast<std::uint64_t>(pageSize);
    // For example, 4,194,304 pages of 4096 bytes is 16 GiB, giving 4 GiB; a product that would
    // overflow yields a quarter of the 64-bit maximum.
    return total > kSaturated / size ? kSaturated / 4 : total * size / 4;
}

}  // namespace wendra
