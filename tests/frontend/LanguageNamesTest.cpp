/*
 * Checks CLanguageNames against the codes of the program's own language document: the names cover
 * exactly those codes, Find turns codes and locales into a document code, and List wraps its
 * output within a width.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "frontend/LanguageNames.h"
#include "support/LanguageDocument.h"

namespace wendra::frontend {
namespace {

// The codes the program's own language document holds.
std::set<std::string> DocumentCodes() {
    const std::vector<std::string> codes = test::AllLanguageCodes();
    // A set ignores order and duplicates, so only the membership of codes is compared.
    return {codes.begin(), codes.end()};
}

TEST(LanguageNames, NamesEveryLanguageOfTheDocumentAndNoOther) {
    const std::set<std::string> document = DocumentCodes();
    ASSERT_FALSE(document.empty());
    std::set<std::string> named;
    for (const CLanguageNames::Language& language : CLanguageNames::All()) {
        named.insert(std::string(language.code));
        EXPECT_FALSE(language.name.empty()) << language.code;
    }
    EXPECT_EQ(named, document);
}

TEST(LanguageNames, FindsCodesAndLocalesOfTheDocument) {
    // Find ignores case and drops an encoding suffix; a region such as pt_BR or en_US selects its
    // own code when the document has one, and unknown or empty values give "".
    const struct {
        const char* value;
        const char* code;
    } cases[] = {
        {"de", "DE"},   {"DE", "DE"},    {"pt_BR", "BR"},       {"pt", "PT"}, {"zh_TW.UTF-8", "ZH2"},
        {"zh2", "ZH2"}, {"fa_IR", "IR"}, {"nb_NO", "NO"},       {"nn", "NO"}, {"xx", ""},
        {"loud", ""},   {"", ""},        {"en_US.UTF-8", "US"}, {"en", "EN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLanguageNames::Find(c.value), c.code) << c.value;
}

TEST(LanguageNames, ListStaysWithinItsWidth) {
    const std::string list = CLanguageNames::List("  ", 40);
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        // The width counts the indent prefix as well.
        EXPECT_LE(line.size(), 40u) << line;
        EXPECT_TRUE(line.starts_with("  ")) << line;
    }
    EXPECT_NE(list.find("ZH2 Chinese (traditional)"), std::string::npos) << list;
}

}  // namespace
}  // namespace wendra::frontend
