#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wendra {

// One argument of SafeFormat: a text or an integer.
class FormatArg {
public:
    FormatArg(std::string_view text) : kind_(Kind::kText), text_(text) {}
    FormatArg(const char* text) : kind_(Kind::kText), text_(text != nullptr ? text : "") {}
    FormatArg(const std::string& text) : kind_(Kind::kText), text_(text) {}
    template <std::signed_integral T>
    FormatArg(T value) : kind_(Kind::kSigned), signed_(value) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T value) : kind_(Kind::kUnsigned), unsigned_(value) {}

    // Text as %s shows it, decimal for integers.
    std::string AsText() const;
    // Decimal as %d shows it; a text argument is shown as it stands.
    std::string AsSigned() const;
    // Decimal as %u shows it: a negative number wraps like the 32-bit unsigned of the C library
    // (64-bit when it does not fit 32 bits); a text argument is shown as it stands.
    std::string AsUnsigned() const;

private:
    enum class Kind { kText, kSigned, kUnsigned };
    Kind kind_;
    std::string text_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
};

// printf-like formatting for format texts that come from outside the program (translations,
// configuration). Substitutes only %s, %d, %i, %u (optionally with l, ll or, for %s, l as in %ls)
// and %%; arguments are used in order. Any other conversion, and a conversion without an argument
// left, stays in the result as literal text. Never reads beyond the arguments given.
std::string SafeFormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string SafeFormat(std::string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return SafeFormatArgs(format, list);
}

}  // namespace wendra
