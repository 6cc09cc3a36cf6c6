#pragma once

#include <string>
#include <string_view>

namespace wendra {

// The user's language as the environment names it, for the program's own choice of language.
class CUserLocale {
public:
    // The language code of a locale name: "de_DE.UTF-8" gives "de"; "C", "POSIX" and anything
    // that does not begin with letters give "".
    static std::string LanguageFromLocale(std::string_view locale);
    // The code of the program's language document for a locale name or a code, lower case: the
    // language, except where the document keeps a region or script apart ("pt_BR" gives "br",
    // "zh_TW" and "zh_HK" give "zh2", "en_US" gives "us") or names a language otherwise ("fa"
    // gives "ir", "nb" and "nn" give "no"). "" as for LanguageFromLocale.
    static std::string DocumentLanguage(std::string_view locale);
    // The first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG: its name
    // and value; false when all are empty.
    static bool GetUserLocale(std::string& variable, std::string& locale);
};

}  // namespace wendra
