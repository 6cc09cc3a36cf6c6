#pragma once

#include <string>
#include <vector>

namespace wendra::test {

// Text `key` of language `iso` in the program's own data/language.xml, so that a test expects what
// a person reads; throws when the document or the text is missing.
std::string LanguageText(const std::string& iso, int key);

// The language codes of data/language.xml in document order ("DE", "EN", ...).
std::vector<std::string> AllLanguageCodes();

}  // namespace wendra::test
