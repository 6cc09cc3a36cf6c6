/*
 * Table-driven tests of CUserLocale: how LanguageFromLocale cuts a language out of a locale name,
 * how DocumentLanguage maps a locale to the code the document uses, and how GetUserLocale picks a
 * variable. The last test gives each case its own ScopedEnvironment, sets LANGUAGE, LC_ALL,
 * LC_MESSAGES and LANG together, and then checks the reported variable, its value, and whether
 * anything was found.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ScopedEnvironment.h"
#include "util/UserLocale.h"

namespace wendra {
namespace {

using test::ScopedEnvironment;

// The cases expect a language of two or three ASCII letters before '_', '.' or '@', lower-cased
// ("DE_de" gives "de", "fil_PH" gives "fil"). One letter ("d"), six letters ("german"), digits, a
// leading '_' or '.', non-ASCII bytes, C and POSIX all give "".
TEST(UserLocale, LanguageFromLocale) {
    const struct {
        const char* locale;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", "de"}, {"de", "de"},       {"en_US", "en"},
        {"pt_BR.utf8", "pt"},  {"sr@latin", "sr"}, {"DE_de", "de"},
        {"fil_PH", "fil"},     {"C", ""},          {"C.UTF-8", ""},
        {"POSIX", ""},         {"", ""},           {"d", ""},
        {"german", ""},        {"12_34", ""},      {"d1_DE", ""},
        {"_DE", ""},           {".UTF-8", ""},     {"\xC3\xA4\xC3\xA4", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUserLocale::LanguageFromLocale(c.locale), c.language) << c.locale;
}

// The region or script picks the code here: pt_BR gives "br" but pt_PT gives "pt", zh_TW and zh_HK
// give "zh2", fa gives "ir", and both nb and nn give "no". en_US gives "us" while en_GB stays
// "en", and an already-mapped "ZH2" comes back lower-cased.
TEST(UserLocale, DocumentLanguageKeepsRegionsAndScriptsTheDocumentKeepsApart) {
    const struct {
        const char* locale;
        const char* code;
    } cases[] = {
        {"pt_BR.UTF-8", "br"},
        {"pt_PT.UTF-8", "pt"},
        {"pt", "pt"},
        {"zh_TW.UTF-8", "zh2"},
        {"zh_HK", "zh2"},

        {"zh_CN.UTF-8", "zh"},
        {"zh", "zh"},
        {"ZH2", "zh2"},
        {"fa_IR.UTF-8", "ir"},
        {"fa", "ir"},
        {"nb_NO.UTF-8", "no"},
        {"nn_NO", "no"},
        {"no", "no"},
        {"en_US.UTF-8", "us"},
        {"en_GB.UTF-8", "en"},
        {"de_AT@euro", "de"},
        {"C", ""},
        {"", ""},
        {"sr@latin", "sr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUserLocale::DocumentLanguage(c.locale), c.code) << c.locale;
}

// The cases expect the search order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An LC_ALL of "C" still
// counts as found. LANGUAGE is a ':' list whose first non-empty entry wins ("it:fr" gives "it",
// ":es:fr" gives "es"), while "" and ":" fall through to the next variable.
TEST(UserLocale, UserLocaleIsTheFirstNonEmptyVariable) {
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* variable;  // nullptr: none found
        const char* value;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"", "", "", "", nullptr, ""},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "LANG", "de_DE.UTF-8"},
        {nullptr, nullptr, "fr_FR", "de_DE", "LC_MESSAGES", "fr_FR"},
        {nullptr, "C", "fr_FR", "de_DE", "LC_ALL", "C"},  // C decides: no language
        {"it:fr", "C", "fr_FR", "de_DE", "LANGUAGE", "it"},
        {":es:fr", nullptr, nullptr, nullptr, "LANGUAGE", "es"},
        {"", nullptr, nullptr, "de_DE", "LANG", "de_DE"},
        {":", nullptr, nullptr, "de_DE", "LANG", "de_DE"},
    };
    for (const auto& c : cases) {
        // A fresh environment for each case, so no variable left over from an earlier case changes
        // the result.
        ScopedEnvironment environment;
        environment.Set("LANGUAGE", c.language)
            .Set("LC_ALL", c.lcAll)
            .Set("LC_MESSAGES", c.lcMessages)
            .Set("LANG", c.lang);
        // A sentinel that shows GetUserLocale leaves the name alone when nothing is found.
        std::string variable = "unchanged";
        std::string value;
        const bool found = CUserLocale::GetUserLocale(variable, value);
        EXPECT_EQ(found, c.variable != nullptr) << c.variable;
        if (found) {
            EXPECT_EQ(variable, c.variable);
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(variable, "unchanged");
        }
    }
}

}  // namespace
}  // namespace wendra
