/*
 * Form-encodes and decodes 8-bit text byte by byte, with IsKept choosing the bytes left as they
 * are and HexValue reading the two digits of a '%' escape.
 */
#include "util/UrlEncoding.h"

namespace wendra {
namespace {

bool IsKept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string UrlEncodeForm(std::string_view text8) {
    // The first pass counts the exact output length, one byte for kept characters and spaces and
    // three for an escape, so the second pass never reallocates; e.g. "a b/" gives 1 + 1 + 1 + 3 =
    // 6.
    std::size_t length = 0;
    for (unsigned char c : text8)
        length += IsKept(c) || c == ' ' ? 1 : 3;
    std::string out;
    out.reserve(length);
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (unsigned char c : text8) {
        if (IsKept(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

std::string UrlDecodeForm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // Both digits must lie inside the text; e.g. "%2f" becomes '/', while "%2" and "%zz"
            // are copied unchanged. Decoded bytes need not form valid UTF-8.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace wendra
