#include "base/DecryptFailure.h"

#include <array>
#include <charconv>

namespace wendra {
namespace {

using Kind = DecryptFailure::Kind;

struct Word {
    Kind kind;
    std::string_view text;
    bool withError;  // followed by the errno
};

constexpr std::array<Word, 6> kWords{{
    {Kind::kBadKey, "key", false},
    {Kind::kCannotRead, "read", true},
    {Kind::kBadLength, "length", false},
    {Kind::kBadPadding, "padding", false},
    {Kind::kCannotWrite, "write", true},
    {Kind::kNoMemory, "memory", false},
}};

}  // namespace

std::string DecryptFailureDetail(const DecryptFailure& failure) {
    for (const Word& word : kWords) {
        if (word.kind != failure.kind) continue;
        if (!word.withError) return std::string(word.text);
        std::string detail = std::to_string(failure.error);
        detail.insert(0, 1, ' ');
        detail.insert(0, word.text);
        return detail;
    }
    return {};
}

std::optional<DecryptFailure> ParseDecryptFailureDetail(std::string_view detail) {
    for (const Word& word : kWords) {
        if (!detail.starts_with(word.text)) continue;
        std::string_view rest = detail.substr(word.text.size());
        if (!word.withError) {
            if (!rest.empty()) return std::nullopt;
            return DecryptFailure{word.kind, 0};
        }
        if (!rest.starts_with(' ')) return std::nullopt;
        rest.remove_prefix(1);
        int error = -1;
        const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), error);
        if (failure != std::errc() || end != rest.data() + rest.size() || error < 0) return std::nullopt;
        return DecryptFailure{word.kind, error};
    }
    return std::nullopt;
}

}  // namespace wendra
