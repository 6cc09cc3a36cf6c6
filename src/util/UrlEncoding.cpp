#include "util/UrlEncoding.h"

namespace wendra {
namespace {

bool IsKept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

std::string UrlEncodeForm(std::string_view text8) {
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

}  // namespace wendra
