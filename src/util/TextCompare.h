#pragma once

#include <string>
#include <string_view>

namespace wendra {

// Comparisons of protocol and configuration words (header names, "true", digests, schemes): ASCII
// letters only, whatever the locale; other bytes (UTF-8 sequences) must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string ToLowerAscii(std::string_view text);

// Without leading and trailing blanks: space, tab, CR and LF.
std::string_view Trim(std::string_view text);

}  // namespace wendra
