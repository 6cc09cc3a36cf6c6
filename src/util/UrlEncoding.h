#pragma once

#include <string>
#include <string_view>

namespace wendra {

// Form encoding of 8-bit text: 0-9, A-Z, a-z, '-', '_' and '.' stay, a space becomes '+',
// every other byte becomes '%' and two uppercase hexadecimal digits.
std::string UrlEncodeForm(std::string_view text8);
// The reverse: '+' is a space, '%' and two hexadecimal digits a byte; a '%' without two
// hexadecimal digits stands for itself.
std::string UrlDecodeForm(std::string_view text);

}  // namespace wendra
