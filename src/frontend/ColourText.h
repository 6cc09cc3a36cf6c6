#pragma once

#include <string_view>

#include "core/IViewFrontEnd.h"

namespace wendra::frontend {

// Reads a colour as the configuration writes it: "#67B8ED", "0x67b8ed" or "67 B8 ED". Every "0X"
// and "#" is dropped, blanks and tabs are skipped, and hexadecimal digits are read until the first
// other character: digits 1-2 are red, 3-4 green, 5-6 blue, later ones are ignored and missing
// ones leave 0. So "red" gives black: it begins with no digit.
RgbColour ParseColor(std::string_view text);

}  // namespace wendra::frontend
