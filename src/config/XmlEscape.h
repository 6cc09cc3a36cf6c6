#pragma once

#include <string>

namespace wendra {

// Replaces & < > ' " by their predefined XML entities.
void EscapeXmlText(std::string& text);
// Replaces the predefined XML entities by their characters; other entities stay as they are.
void UnescapeXmlText(std::string& text);

}  // namespace wendra
