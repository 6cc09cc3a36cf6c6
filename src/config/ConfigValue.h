#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendra {

// The leading decimal integer of a text: blanks are skipped, then an optional sign and digits;
// anything else ends the number. No digits give 0; values beyond the range are clamped.
std::int64_t ParseLeadingInteger(std::string_view text);
int ParseLeadingInt(std::string_view text);
// As above for an unsigned number; a negative number gives 0.
std::uint64_t ParseLeadingUnsigned(std::string_view text);

// A configuration flag: "true" (exact case) or a value whose leading integer is greater than 0.
bool IsTrueValue(std::string_view value);

// Replaces every occurrence of `what` (not empty); answers whether there was one.
bool ReplaceAll(std::string& text, std::string_view what, std::string_view with);

}  // namespace wendra
