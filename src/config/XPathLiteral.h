#pragma once

#include <string>
#include <string_view>

namespace wendra {

// An XPath 1.0 string literal that stands for `value` exactly, whatever quotes it holds:
// 'value' when it has no apostrophe, "value" when it has no double quote, otherwise a
// concat() of pieces. Values inserted into path queries go through it, so a value can
// never end the literal and change the query.
std::string XPathLiteral(std::string_view value);

}  // namespace wendra
