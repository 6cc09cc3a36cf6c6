#pragma once

#include <string>
#include <string_view>

namespace wendra {

// Replaces & < > ' " by their predefined XML entities.
void EscapeXmlText(std::string& text);
// The escaped copy, for text put between tags or into an attribute in double quotes.
std::string XmlEscaped(std::string_view text);
// Replaces the predefined XML entities by their characters; other entities stay as they are.
void UnescapeXmlText(std::string& text);

}  // namespace wendra
