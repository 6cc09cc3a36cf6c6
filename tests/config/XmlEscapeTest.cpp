/*
 * Checks that XmlEscaped turns each of the five predefined XML characters into its entity, and
 * that UnescapeXmlText, working in place, turns every escaped case back into its plain text. Empty
 * and plain text pass unchanged, and multibyte UTF-8 bytes are copied through as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/XmlEscape.h"

namespace wendra {
namespace {

TEST(XmlEscapeTest, EscapesEachPredefinedEntityOnceAndReadsItBack) {
    const struct {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {R"(a<b>&'c")", "a&lt;b&gt;&amp;&apos;c&quot;"},
        {"&lt;", "&amp;lt;"},  // an entity in the text stays text
        {"Gr\xC3\xB6\xC3\x9F"
         "e & Preis",
         "Gr\xC3\xB6\xC3\x9F"
         "e &amp; Preis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(XmlEscaped(c.plain), c.escaped);
        std::string back = c.escaped;
        UnescapeXmlText(back);
        EXPECT_EQ(back, c.plain);
    }
}

}  // namespace
}  // namespace wendra
