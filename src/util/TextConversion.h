#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// Code pages the program names. The ANSI code pages (0, and 3 for the calling thread) are UTF-8 here.
inline constexpr std::uint32_t kCodePageAnsi = 0;
inline constexpr std::uint32_t kCodePageThreadAnsi = 3;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// Raised when a text cannot be converted; no partial text is ever returned.
class TextConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF, no truncated sequences.
bool IsValidUtf8(std::string_view text);

// False (out untouched) on invalid input.
bool TryUtf8ToUtf16(std::string_view text, std::u16string& out);
// False (out untouched) on a lone surrogate.
bool TryUtf16ToUtf8(std::u16string_view text, std::string& out);

// Throwing forms.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16 code units as little-endian bytes, without terminator (the byte form of texts in the
// transform chain).
std::vector<std::uint8_t> Utf16ToLeBytes(std::u16string_view text);
// An odd last byte is ignored.
std::u16string Utf16FromLeBytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> Utf8ToUtf16LeBytes(std::string_view text);
std::string Utf16LeBytesToUtf8(std::span<const std::uint8_t> bytes);

// True for the code pages that ToCodePage and FromCodePage carry out.
bool IsSupportedCodePage(std::uint32_t codePage);

// Program text (UTF-8) to 8-bit text in a code page, and back. Throw TextConversionError for an
// unsupported code page or invalid input.
std::string ToCodePage(std::string_view text, std::uint32_t codePage);
std::string FromCodePage(std::string_view bytes, std::uint32_t codePage);

}  // namespace wendra
