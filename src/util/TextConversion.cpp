/*
 * Converts program text between strict UTF-8, UTF-16 code units and the little-endian byte form of
 * UTF-16, and checks the code pages that text may be converted to. DecodeUtf8 is the single
 * validator: IsValidUtf8 and TryUtf8ToUtf16 both walk a text through it, so they accept exactly
 * the same inputs. The Try forms build a local string and assign `out` only on success; the
 * throwing forms wrap them, and the byte forms combine the UTF-16 conversions with the
 * little-endian packers. Every supported code page is UTF-8, so ToCodePage and FromCodePage
 * validate and return the bytes unchanged.
 */
#include "util/TextConversion.h"

namespace wendra {
namespace {

// Decodes one code point starting at text[i]; advances i. Returns false on an invalid sequence.
bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) {
    // Reads bytes as unsigned so that values 0x80 and above compare correctly with the ranges
    // below, whether char is signed or not.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    std::size_t extra = 0;
    char32_t min = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and above would
    // exceed U+10FFFF, so both fall to the final else. The lead byte's payload bits start cp, and
    // min is the smallest code point that needs this many bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return false;
    }
    // The continuation bytes must lie inside the text; e.g. a lead 0xE2 with one byte left gives
    // size - i = 2, not more than extra = 2, so the truncated sequence fails with i unchanged.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0u) != 0x80u) return false;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Worked example: E2 82 AC gives 0x2 << 12 | 0x02 << 6 | 0x2C = 0x20AC, at least min 0x800, so
    // it passes; E0 80 80 gives 0, below 0x800, and is rejected as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

// Encodes without checks; its only caller passes a non-surrogate unit or a recombined pair, so cp
// never exceeds 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsAnsiOrUtf8(std::uint32_t codePage) {
    return codePage == kCodePageAnsi || codePage == kCodePageThreadAnsi || codePage == kCodePageUtf8;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!DecodeUtf8(text, i, cp)) return false;
    }
    return true;
}

bool TryUtf8ToUtf16(std::string_view text, std::u16string& out) {
    std::u16string result;
    result.reserve(text.size());
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!DecodeUtf8(text, i, cp)) return false;
        if (cp < 0x10000) {
            result += static_cast<char16_t>(cp);
        } else {
            // Supplementary code points become a surrogate pair; e.g. U+1F600 minus 0x10000 is
            // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (cp >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    // Assigned only after the whole text converts, so a failure leaves the caller's string as it
    // was.
    out = std::move(result);
    return true;
}

bool TryUtf16ToUtf8(std::u16string_view text, std::string& out) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate must be followed by a low one; the pair recombines as 0x10000 + (high -
        // 0xD800) * 1024 + (low - 0xDC00) and ++i skips the low unit. A low surrogate met alone is
        // rejected.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        AppendUtf8(result, cp);
    }
    out = std::move(result);
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    if (!TryUtf8ToUtf16(text, out)) throw TextConversionError("invalid UTF-8 text");
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    if (!TryUtf16ToUtf8(text, out)) throw TextConversionError("invalid UTF-16 text (lone surrogate)");
    return out;
}

std::vector<std::uint8_t> Utf16ToLeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

std::u16string Utf16FromLeBytes(std::span<const std::uint8_t> bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return text;
}

std::vector<std::uint8_t> Utf8ToUtf16LeBytes(std::string_view text) {
    return Utf16ToLeBytes(Utf8ToUtf16(text));
}

std::string Utf16LeBytesToUtf8(std::span<const std::uint8_t> bytes) {
    return Utf16ToUtf8(Utf16FromLeBytes(bytes));
}

bool IsSupportedCodePage(std::uint32_t codePage) {
    return IsAnsiOrUtf8(codePage);
}

std::string ToCodePage(std::string_view text, std::uint32_t codePage) {
    if (!IsSupportedCodePage(codePage)) {
        throw TextConversionError("unsupported code page " + std::to_string(codePage));
    }
    // Every supported code page is UTF-8, so conversion is only validation followed by a copy.
    if (!IsValidUtf8(text)) throw TextConversionError("invalid UTF-8 text");
    return std::string(text);
}

std::string FromCodePage(std::string_view bytes, std::uint32_t codePage) {
    if (!IsSupportedCodePage(codePage)) {
        throw TextConversionError("unsupported code page " + std::to_string(codePage));
    }
    if (!IsValidUtf8(bytes)) throw TextConversionError("invalid UTF-8 text");
    return std::string(bytes);
}

}  // namespace wendra
