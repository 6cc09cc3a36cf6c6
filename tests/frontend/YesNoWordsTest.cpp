/*
 * Checks the yes/no words that CYesNoWords::For returns for a language code. A fixed table sets
 * the expected words and prompt hint for some codes. The second test then takes every language
 * listed in the program's language document, read from its iso attributes.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/XmlDom.h"
#include "frontend/YesNoWords.h"
#include "support/TempDir.h"

namespace wendra::frontend {
namespace {

TEST(YesNoWords, EachLanguageHasItsOwnWords) {
    const struct {
        const char* language;
        const char* yes;
        const char* no;
        const char* hint;  // yes as the default
    } cases[] = {
        {"EN", "yes", "no", "Y/n"},   {"de", "ja", "nein", "J/n"},    {"FR", "oui", "non", "O/n"},
        {"es", "sí", "no", "S/n"},    {"RU", "да", "нет", "Д/н"},     {"JA", "はい", "いいえ", "は/い"},
        {"zh2", "是", "否", "是/否"}, {"TR", "evet", "hayır", "E/h"}, {"PL", "tak", "nie", "T/n"},
        {"xx", "yes", "no", "Y/n"},  // unknown: English
    };
    // Lower-case codes such as "de" and "es" are found too, and an unknown code such as "xx" gets
    // the English words.
    for (const auto& c : cases) {
        const CYesNoWords& words = CYesNoWords::For(c.language);
        EXPECT_EQ(words.yes.word, c.yes) << c.language;
        EXPECT_EQ(words.no.word, c.no) << c.language;
        // The hint joins the yes word's capital with the no word's initial, with yes as the
        // default: "ja" and "nein" give "J/n".
        EXPECT_EQ(std::string(words.yes.capital) + "/" + std::string(words.no.initial), c.hint) << c.language;
    }
}

// Every language of the program's language document has words of its own, with initials that tell
// yes from no.
TEST(YesNoWords, EveryLanguageOfTheDocumentIsCovered) {
    CXMLDOM document;
    ASSERT_TRUE(
        document.LoadBytes(test::ReadFileBytes(std::string(WENDRA_SOURCE_DIR) + "/data/language.xml")));
    std::vector<std::string> codes;
    for (const CXMLNode& node : document.SelectNodes("/root/language")) {
        std::string code;
        ASSERT_TRUE(document.GetAttribute(node, "iso", code));
        codes.push_back(code);
    }
    // The count pins the document at 29 languages, so adding or removing one fails here and calls
    // for a look at the words.
    ASSERT_EQ(codes.size(), 29u);
    for (const std::string& code : codes) {
        const CYesNoWords& words = CYesNoWords::For(code);
        // EN and US may share the English words. Every other code must resolve to words of its
        // own, which is checked by address against the English ones.
        if (code != "EN" && code != "US") {
            EXPECT_NE(&words, &CYesNoWords::English()) << code;
        }
        EXPECT_NE(words.yes.initial, words.no.initial) << code;
        EXPECT_TRUE(words.yes.word.starts_with(words.yes.initial)) << code;
        // The no initial may begin either the word or its plain form; the yes initial must begin
        // the word itself.
        EXPECT_TRUE(words.no.word.starts_with(words.no.initial) ||
                    words.no.plain.starts_with(words.no.initial))
            << code;
    }
}

}  // namespace
}  // namespace wendra::frontend
