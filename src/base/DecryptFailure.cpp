/*
 * One table pairs each reportable kind with its word and says whether an errno follows.
 * DecryptFailureDetail and ParseDecryptFailureDetail both read it, so they share the same rules.
 */
#include "base/DecryptFailure.h"

#include <array>
#include <charconv>

namespace wendra {
namespace {

using Kind = DecryptFailure::Kind;

// Whether the word is followed by the errno.
enum class Number : std::uint8_t { kNever, kAlways, kUnlessZero };

struct Word {
    Kind kind;
    std::string_view text;
    Number number;
};

constexpr std::array<Word, 6> kWords{{
    {Kind::kBadKey, "key", Number::kNever},
    {Kind::kCannotRead, "read", Number::kAlways},
    {Kind::kBadLength, "length", Number::kUnlessZero},
    {Kind::kBadPadding, "padding", Number::kUnlessZero},
    {Kind::kCannotWrite, "write", Number::kAlways},
    {Kind::kNoMemory, "memory", Number::kNever},
}};

}  // namespace

// Kinds missing from the table (none, cancelled, piece size, refused digest) leave the loop with
// an empty detail. Examples: read with 5 gives "read 5"; length with 0 gives "length", and with 1
// gives "length 1"; key with 13 gives "key".
std::string DecryptFailureDetail(const DecryptFailure& failure) {
    for (const Word& word : kWords) {
        if (word.kind != failure.kind) continue;
        if (word.number == Number::kNever || (word.number == Number::kUnlessZero && failure.error == 0))
            return std::string(word.text);
        std::string detail = std::to_string(failure.error);
        detail.insert(0, 1, ' ');
        detail.insert(0, word.text);
        return detail;
    }
    return {};
}

std::optional<DecryptFailure> ParseDecryptFailureDetail(std::string_view detail) {
    for (const Word& word : kWords) {
        // No word is a prefix of another, so the first match is the only one.
        if (!detail.starts_with(word.text)) continue;
        std::string_view rest = detail.substr(word.text.size());
        if (rest.empty() && word.number != Number::kAlways) return DecryptFailure{word.kind, 0};
        if (word.number == Number::kNever) return std::nullopt;
        if (!rest.starts_with(' ')) return std::nullopt;
        rest.remove_prefix(1);
        int error = -1;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), error);
        // This rejects an empty or non-numeric number, trailing text, overflow and a negative
        // value. "length 0" parses to length with 0, which writes back as "length".
        if (failure != std::errc() || end != rest.data() + rest.size() || error < 0) return std::nullopt;
        return DecryptFailure{word.kind, error};
    }
    return std::nullopt;
}

}  // namespace wendra
