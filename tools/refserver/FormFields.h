#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wendra::refserver {

// The value of one field of an application/x-www-form-urlencoded body ('+' is a space, %XX a
// byte; a '%' without two hexadecimal digits stands for itself); nullopt when the field is absent.
std::optional<std::string> FormValue(std::string_view body, std::string_view name);

}  // namespace wendra::refserver
