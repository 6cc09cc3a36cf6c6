/*
 * Turns FormatArg values into decimal or text and substitutes them into a printf-like format. The
 * format is scanned once, left to right, and arguments are taken strictly in order; anything
 * unrecognized is copied as text.
 */
#include "util/SafeFormat.h"

#include <limits>

namespace wendra {

std::string FormatArg::AsText() const {
    switch (kind_) {
        case Kind::kText:
            return text_;
        case Kind::kSigned:
            return std::to_string(signed_);
        case Kind::kUnsigned:
            return std::to_string(unsigned_);
    }
    // Reached only if kind_ holds a value outside the enum.
    return {};
}

std::string FormatArg::AsSigned() const {
    return AsText();
}

std::string FormatArg::AsUnsigned() const {
    // Only a negative signed value needs wrapping. -1 gives 4294967295, while -5000000000, below
    // the 32-bit range, gives 18446744068709551616.
    if (kind_ != Kind::kSigned || signed_ >= 0) return AsText();
    if (signed_ >= std::numeric_limits<std::int32_t>::min()) {
        return std::to_string(static_cast<std::uint32_t>(static_cast<std::int32_t>(signed_)));
    }
    return std::to_string(static_cast<std::uint64_t>(signed_));
}

std::string SafeFormatArgs(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Length modifiers l and ll, then the conversion letter.
        std::size_t k = i + 1;
        std::size_t longs = 0;
        // At most two l's are taken. In "%lllu" the third l is read as the conversion, which is
        // unknown, so the whole sequence stays literal.
        while (k < format.size() && format[k] == 'l' && longs < 2) {
            ++k;
            ++longs;
        }
        // A '%' at the very end sees '\0' and is kept as it is.
        const char conversion = k < format.size() ? format[k] : '\0';
        const bool known =
            conversion == 's' ? longs <= 1 : conversion == 'd' || conversion == 'i' || conversion == 'u';
        // Flags and widths are not understood: "%5d" keeps "%", then copies "5d" as text, and uses
        // no argument.
        if (!known || next >= args.size()) {
            out += '%';  // literal; the rest of the sequence follows as ordinary text
            ++i;
            continue;
        }
        const FormatArg& arg = args[next++];
        out += conversion == 's' ? arg.AsText() : conversion == 'u' ? arg.AsUnsigned() : arg.AsSigned();
        i = k + 1;
    }
    return out;
}

}  // namespace wendra
