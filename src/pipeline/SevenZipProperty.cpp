/*
 * Holds one property value read from a 7-Zip archive item and turns it into typed optionals. Read
 * clears the previous value through the library, fetches the new one, and clears again on failure
 * so the value is left empty. Each accessor first checks the variant's type tag and gives nullopt
 * on a mismatch, then copies the raw bits out of the value bytes.
 */
#include "pipeline/SevenZipProperty.h"

#include <cstring>

namespace wendra {

using namespace sevenzip;

namespace {

// Item names are bounded by the archive format; this only stops a runaway scan.
constexpr std::size_t kMaxStringUnits = 1 << 16;

// Copies the leading sizeof(T) bytes with memcpy, which avoids alignment and aliasing problems.
template <class T>
T ValueAs(const PROPVARIANT& value) {
    T out;
    std::memcpy(&out, value.value, sizeof out);
    return out;
}

}  // namespace

bool SevenZipProperty::Read(SevenZipArchive& archive, std::uint32_t index, PROPID id) {
    library_.ClearVariant(value_);
    if (archive.GetProperty(index, id, value_) == S_OK) return true;
    library_.ClearVariant(value_);
    return false;
}

std::optional<bool> SevenZipProperty::Bool() const {
    if (value_.vt != VT_BOOL) return std::nullopt;
    // Any nonzero 16-bit value counts as true.
    return ValueAs<std::int16_t>(value_) != 0;
}

std::optional<std::uint32_t> SevenZipProperty::UInt32() const {
    if (value_.vt != VT_UI4) return std::nullopt;
    return ValueAs<std::uint32_t>(value_);
}

std::optional<std::uint64_t> SevenZipProperty::UInt64() const {
    // A VT_UI4 value is widened, so callers need not check which width was stored.
    if (value_.vt == VT_UI4) return ValueAs<std::uint32_t>(value_);
    if (value_.vt != VT_UI8) return std::nullopt;
    return ValueAs<std::uint64_t>(value_);
}

std::optional<std::uint64_t> SevenZipProperty::FileTime() const {
    if (value_.vt != VT_FILETIME) return std::nullopt;
    const auto low = ValueAs<std::uint32_t>(value_);
    std::uint32_t high = 0;
    // The high half sits at byte 4. For example, low 0x10 and high 0x1 give 0x100000010.
    std::memcpy(&high, value_.value + 4, sizeof high);
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::optional<std::u16string> SevenZipProperty::Utf16() const {
    if (value_.vt != VT_BSTR) return std::nullopt;
    const auto* text = ValueAs<const wchar_t*>(value_);
    std::u16string out;
    // A null string gives an empty result, not nullopt.
    if (text == nullptr) return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        if (i >= kMaxStringUnits) return std::nullopt;
        const auto unit = static_cast<std::uint32_t>(text[i]);
        if (unit <= 0xFFFFu) {
            out += static_cast<char16_t>(unit);
        } else if (unit <= 0x10FFFFu) {
            // A whole code point where a code unit was expected: keep it as its surrogate pair.
            out += static_cast<char16_t>(0xD800u + ((unit - 0x10000u) >> 10));
            // For example, 0x1F600 becomes 0xD83D followed by 0xDE00.
            out += static_cast<char16_t>(0xDC00u + ((unit - 0x10000u) & 0x3FFu));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace wendra
