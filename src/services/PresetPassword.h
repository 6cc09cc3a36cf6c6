#pragma once

#include <string>
#include <string_view>

namespace wendra {

// The value of the -E option: uppercase hex of the UTF-8 password, zero-padded to whole 8-byte
// blocks and Blowfish-ECB-enciphered under the program's own key. Empty for an empty password.
std::string EncipherPresetPassword(std::string_view password);
// The password of an -E value: the deciphered text up to its first zero byte. False (password
// unchanged) for an empty value, bad hex, a length that is not whole blocks, or a text that is
// not UTF-8.
bool DecipherPresetPassword(std::string_view hexValue, std::string& password);

}  // namespace wendra
