// Values inserted into path queries: every value, whatever quotes it holds, selects exactly the
// node that carries it and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/XPathLiteral.h"
#include "config/XmlDom.h"

namespace wendra {
namespace {

// Apostrophes, double quotes, both kinds together, the empty string and texts shaped like query
// syntax: a literal made by simply quoting any of these would fail to parse or would match other
// elements.
const std::vector<std::string> kValues = {
    "plain", "",         "it's",         "say \"hi\"",       "both ' and \"",   "'",  "\"", "''",
    "\"'\"", "a'b'c\"d", "x' or '1'='1", "']|//e[@v='plain", "concat('a','b')", "ab",
};

std::string Escape(const std::string& value) {
    std::string text = value;
    CXMLDOM::EscapeXml(text);
    return text;
}

TEST(XPathLiteral, SelectsExactlyTheNodeWithThatValue) {
    std::string xml = "<r>";
    for (std::size_t i = 0; i < kValues.size(); ++i)
        xml += "<e i=\"" + std::to_string(i) + "\" v=\"" + Escape(kValues[i]) + "\"/>";
    xml += "</r>";
    CXMLDOM document;
    ASSERT_TRUE(document.LoadXml(xml));

    for (std::size_t i = 0; i < kValues.size(); ++i) {
        SCOPED_TRACE(kValues[i]);
        const std::string query = "r/e[@v=" + XPathLiteral(kValues[i]) + "]";
        const CXMLNode first = document.SelectNode(query, 0);
        ASSERT_TRUE(first) << query;
        std::string index;
        document.GetAttribute(first, "i", index);
        EXPECT_EQ(index, std::to_string(i));
        // Index 1 asks for a second match; finding none proves the literal selects no other
        // element.
        EXPECT_FALSE(document.SelectNode(query, 1)) << "more than one match for " << query;
    }
}

}  // namespace
}  // namespace wendra
