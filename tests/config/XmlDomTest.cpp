// CXMLDOM: loading with positioned error texts, path queries as the readers and the profile issue
// them, building and serializing, documents in other encodings, declaration helpers, hostile depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/XmlDom.h"

namespace wendra {
namespace {

// Builds depth nested a elements around inner on one line. Each opening tag is three characters,
// so the k-th <a> starts at column 3(k-1)+1; Nested(2) is <a><a>x</a></a>, with x at column 7.
std::string Nested(int depth, std::string_view inner = "x") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// One element per line: "<a>" on lines 1 to depth, "</a>" after the text.
std::string NestedLines(int depth) {
    // Each tag gets its own line, so when a caller puts one line in front, as the depth case of
    // the error table does with <r>, the k-th <a> sits on line k+1.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>\n";
    text += "x\n";
    for (int i = 0; i < depth; ++i)
        text += "</a>\n";
    return text;
}

// UTF-16 bytes of an ASCII/Latin-1 text, written by hand so the test does not share the decoder.
std::string Utf16(std::u16string_view text, bool bigEndian, bool byteOrderMark) {
    std::string bytes;
    // Every char16_t unit becomes exactly two bytes in the chosen order: a unit of 0x003C is
    // written 00 3C big-endian and 3C 00 little-endian.
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    // The mark goes through the same put, so it comes out FE FF big-endian and FF FE
    // little-endian.
    if (byteOrderMark) put(u'\xFEFF');
    for (char16_t unit : text)
        put(unit);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Loading and errors

TEST(XmlDomLoad, SuccessReadsRootAndDeclaration) {
    CXMLDOM dom;
    // The declaration names UTF-16 although the text is plain 8-bit; GetEncoding below reports the
    // name as written, not the form the text was read in.
    ASSERT_TRUE(dom.LoadXml("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<root a=\"1\"><b/></root>"));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eNoError);
    EXPECT_TRUE(dom.IsLoaded());
    // Loading readies the object by itself; no Initialize call came first.
    EXPECT_TRUE(dom.IsReady());
    EXPECT_EQ(dom.GetRootName(), "root");
    EXPECT_EQ(dom.GetVersion(), "1.0");
    EXPECT_EQ(dom.GetEncoding(), "UTF-16");
    EXPECT_EQ(dom.GetRoot().Name(), "root");
    EXPECT_TRUE(dom.GetErrorText().empty());
}

TEST(XmlDomLoad, InMemoryTextIsUtf8WhateverItsDeclarationSays) {
    // Readers put "UTF-16" into the declaration of the UTF-8 text they hold.
    CXMLDOM dom;
    // Despite the UTF-16 declaration the bytes are read as UTF-8 and come back unchanged.
    ASSERT_TRUE(dom.LoadXml("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>Gr\xC3\xB6\xC3\x9F\x65</r>"));
    std::string text;
    // An empty context handle evaluates the path from the document, so it starts with the root
    // element's name.
    ASSERT_TRUE(dom.GetNodeText({}, "r", text));
    EXPECT_EQ(text, "Gr\xC3\xB6\xC3\x9F\x65");
    // A Latin-1 declaration changes nothing either: the two bytes stay one UTF-8 character instead
    // of becoming two Latin-1 ones.
    ASSERT_TRUE(dom.LoadXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA4</r>"));
    ASSERT_TRUE(dom.GetNodeText({}, "r", text));
    EXPECT_EQ(text, "\xC3\xA4");
}

TEST(XmlDomLoad, DocumentWithoutDeclarationHasEmptyVersionAndEncoding) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml("<root/>"));
    EXPECT_EQ(dom.GetVersion(), "");
    EXPECT_EQ(dom.GetEncoding(), "");
}

TEST(XmlDomLoad, EmptyTextSetsCode4AndKeepsThePreviousDocument) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml("<root><a>kept</a></root>"));
    // An empty text is refused before parsing: the code is eEmptyText, and unlike a parse failure
    // (see XmlDomParseError) the earlier document stays loaded and answers queries.
    EXPECT_FALSE(dom.LoadXml(""));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eEmptyText);
    EXPECT_TRUE(dom.IsLoaded());
    std::string text;
    EXPECT_TRUE(dom.GetNodeText({}, "root/a", text));
    EXPECT_EQ(text, "kept");
}

// One malformed text and the exact tail its error text must end with.
struct ParseErrorCase {
    const char* name;
    std::string text;
    // The error text after the parser's reason.
    std::string tail;
};
// Lets gtest name a failing case by its name field instead of dumping the struct.
void PrintTo(const ParseErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlDomParseError : public testing::TestWithParam<ParseErrorCase> {};

TEST_P(XmlDomParseError, Code5AndReasonLinePositionAndSourceLine) {
    const ParseErrorCase& c = GetParam();
    CXMLDOM dom;
    // A document is loaded first so the checks below can show that a parse failure discards it,
    // where LoadXml("") keeps it.
    ASSERT_TRUE(dom.LoadXml("<previous/>"));
    EXPECT_FALSE(dom.LoadXml(c.text));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    EXPECT_FALSE(dom.IsLoaded());
    EXPECT_FALSE(dom.GetRoot());
    // The old root name matches nothing any more, so nothing of the previous document survived.
    EXPECT_FALSE(dom.SelectNode("previous"));

    const std::string error = dom.GetErrorText();
    // Strictly greater: some reason must precede the tail, and the substr below must not start
    // before the text.
    ASSERT_GT(error.size(), c.tail.size()) << error;
    EXPECT_EQ(error.substr(error.size() - c.tail.size()), c.tail) << error;
    // Everything before the tail is the parser's reason; it must be a single line, since CR and LF
    // appear only as separators inside the tail.
    const std::string reason = error.substr(0, error.size() - c.tail.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
}

// Positions are line:column, both from 1, with columns counted in characters and CRLF as one
// break; the quoted line drops its terminator. Traced: in "  </b>" column 5 is the b of the wrong
// name; in "<a x=1/>" column 6 is the unquoted 1; with two two-byte characters before it the b is
// at column 7, where bytes would give 9; "just text" has 9 characters, so column 10 is its end;
// declaration faults point at column 2, the ? after <.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlDomParseError,
    testing::Values(
        ParseErrorCase{"TagMismatchOnLine3", "<root>\n  <a>\n  </b>\n</root>", " in 3:5\r\n  </b>\r\n"},
        ParseErrorCase{"CrLfLinesAttributeWithoutQuotes", "<root>\r\n<a x=1/>\r\n</root>",
                       " in 2:6\r\n<a x=1/>\r\n"},
        // The position counts characters, not bytes: two umlauts before the error.
        ParseErrorCase{"PositionInCharacters", "<r>\n<\xC3\xA4>\xC3\xB6</b></r>",
                       " in 2:7\r\n<\xC3\xA4>\xC3\xB6</b></r>\r\n"},
        ParseErrorCase{"SecondDocumentElement", "<a/>\n<b/>", " in 2:1\r\n<b/>\r\n"},
        ParseErrorCase{"NoElementAtAll", "just text", " in 1:10\r\njust text\r\n"},
        // A declaration the parser takes apart but could not read back once written.
        ParseErrorCase{"MalformedDeclarationVersion",
                       "<?xml version=\"1standalone\" encoding=\"UTF-8\"?>\n<a/>",
                       " in 1:2\r\n<?xml version=\"1standalone\" encoding=\"UTF-8\"?>\r\n"},
        ParseErrorCase{"RepeatedDeclarationAttribute",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"x\"?><a/>",
                       " in 1:2\r\n<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"x\"?><a/>\r\n"},
        ParseErrorCase{"DeclarationAfterAnElement", "<a/>\n<?xml version=\"1.0\"?>",
                       " in 2:2\r\n<?xml version=\"1.0\"?>\r\n"},
        ParseErrorCase{"DeclarationNotInLowerCase", "<?xMl version=\"1.0\"?><a/>",
                       " in 1:2\r\n<?xMl version=\"1.0\"?><a/>\r\n"},
        ParseErrorCase{"UnknownDeclarationAttribute", "<?xml version=\"1.0\" x=\"y\"?><a/>",
                       " in 1:2\r\n<?xml version=\"1.0\" x=\"y\"?><a/>\r\n"},
        // Below "r", the 256th "a" is the first element deeper than the limit.
        ParseErrorCase{"NestedDeeperThanTheLimit", "<r>\n" + NestedLines(300) + "</r>",
                       " in 257:1\r\n<a>\r\n"}),
    [](const testing::TestParamInfo<ParseErrorCase>& info) { return info.param.name; });

TEST(XmlDomLoad, BytesThatAreNotUtf8AreRefusedByBothLoaders) {
    // A lone continuation byte in a processing instruction's name: taken apart, it would be
    // written out as a document that does not load again.
    const std::string text = "<?\x93\x93 x?><a/>";
    CXMLDOM dom;
    EXPECT_FALSE(dom.LoadXml(text));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    // LoadBytes decodes as the UTF-8 declaration says, and a lead byte followed directly by < is
    // an incomplete sequence.
    EXPECT_FALSE(dom.LoadBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3</a>"));
    // The explicit length 9 keeps the NUL and the second element in the string; built from a plain
    // const char* it would end at the NUL.
    EXPECT_FALSE(dom.LoadXml(std::string("<a/>\0<b/>", 9)));
    // Character references are checked against the code point range: 0x10FFFF is the last accepted
    // and 0x110000 the first refused, in element text and attribute values alike.
    EXPECT_FALSE(dom.LoadXml("<a>&#x20FFFF;</a>"));
    EXPECT_FALSE(dom.LoadXml("<a x=\"&#x110000;\"/>"));
    EXPECT_TRUE(dom.LoadXml("<a x=\"&#x10FFFF;\"/>"));
    // Well-formed multi-byte UTF-8 in text still loads.
    EXPECT_TRUE(dom.LoadXml("<a>\xC3\xA4</a>"));
}

TEST(XmlDomLoad, OverlongSourceLineIsQuotedAroundTheErrorOnly) {
    const std::string padding(5000, 'x');
    // Tracing the expected column: <r a=" is 6 characters, the 5000 x follow, "> ends at 5008, <b>
    // at 5011, and </c puts the c of the wrong closing name at 5014, which is padding.size() + 14.
    const std::string text = "<r a=\"" + padding + "\"><b></c>" + padding + "</r>";
    CXMLDOM dom;
    EXPECT_FALSE(dom.LoadXml(text));
    const std::string error = dom.GetErrorText();
    EXPECT_NE(error.find(" in 1:" + std::to_string(padding.size() + 14) + "\r\n"), std::string::npos)
        << error;
    // The source line is over 10000 characters, yet the whole error text stays under 1200: only a
    // window of the line is quoted.
    EXPECT_LT(error.size(), 1200u);
    // The window still holds the faulty tags themselves.
    EXPECT_NE(error.find("<b></c>"), std::string::npos);
}

TEST(XmlDomLoad, InitializeIsIdempotentAndLeavesCode0) {
    CXMLDOM dom;
    // A fresh object is neither ready nor in error.
    EXPECT_FALSE(dom.IsReady());
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eNoError);
    EXPECT_TRUE(dom.Initialize());
    EXPECT_TRUE(dom.Initialize());
    EXPECT_TRUE(dom.IsReady());
    EXPECT_FALSE(dom.IsLoaded());
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eNoError);
    // Reset takes readiness away again.
    dom.Reset();
    EXPECT_FALSE(dom.IsReady());
}

TEST(XmlDomLoad, SuccessfulLoadAfterAFailureClearsCodeAndText) {
    CXMLDOM dom;
    // "<a>" is never closed, so this fails and leaves an error text behind.
    EXPECT_FALSE(dom.LoadXml("<a>"));
    EXPECT_FALSE(dom.GetErrorText().empty());
    // The next successful load clears both the code and the text.
    EXPECT_TRUE(dom.LoadXml("<a/>"));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eNoError);
    EXPECT_TRUE(dom.GetErrorText().empty());
}

// ---------------------------------------------------------------------------------------------
// Hostile depth

TEST(XmlDomDepth, HundredThousandLevelsAreRefusedWithoutCrashing) {
    // 100000 levels on one line, 300000 opening characters. The expected column 769 is 3*256+1,
    // the first character of the 257th <a>, so the refusal is reported where depth first passes
    // the limit, not at the end of the text.
    const std::string deep = Nested(100000);
    CXMLDOM dom;
    EXPECT_FALSE(dom.LoadXml(deep));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    EXPECT_NE(dom.GetErrorText().find(" in 1:769\r\n"), std::string::npos);
    // Nothing of the refused document is kept: no a element can be selected.
    EXPECT_FALSE(dom.SelectNode("//a"));
    std::string xml;
    // GetXml still succeeds after the failure, and its output holds no <a>.
    EXPECT_TRUE(dom.GetXml(xml));
    EXPECT_EQ(xml.find("<a>"), std::string::npos);

    // LoadBytes refuses the same depth, both as 8-bit text and as UTF-16 little-endian with a
    // mark; the u16string widens each ASCII character to one unit.
    EXPECT_FALSE(dom.LoadBytes(deep));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    EXPECT_FALSE(dom.LoadBytes(Utf16(std::u16string(deep.begin(), deep.end()), false, true)));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
}

TEST(XmlDomDepth, ExactlyTheLimitLoadsAndEveryOperationWorks) {
    CXMLDOM dom;
    // Exactly kMaxDepth levels load; the innermost element holds the text deepest.
    ASSERT_TRUE(dom.LoadXml(Nested(CXMLDOM::kMaxDepth, "deepest")));
    // Index -1 takes the last match in document order, here the innermost a.
    const CXMLNode last = dom.SelectNode("//a", -1);
    ASSERT_TRUE(last);
    std::string text;
    EXPECT_TRUE(dom.GetText(last, text));
    EXPECT_EQ(text, "deepest");
    // The root's text gathers its descendants' texts, so it reaches the innermost one.
    EXPECT_TRUE(dom.GetText(dom.GetRoot(), text));
    EXPECT_EQ(text, "deepest");
    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    // The serialized text of a document at the limit loads again without passing the limit.
    CXMLDOM again;
    EXPECT_TRUE(again.LoadXml(xml));

    // One level more is refused, so the limit is inclusive.
    EXPECT_FALSE(dom.LoadXml(Nested(CXMLDOM::kMaxDepth + 1)));
}

// ---------------------------------------------------------------------------------------------
// Path queries

constexpr std::string_view kConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <property name="Download.URL" value="http://global.example/"/>
  <property name="OnlyGlobal" value="g"/>
  <property name="List"><item value="a"/><item value="b"/></property>
  <group name="BMW">
    <property name="Download.URL" value="http://bmw.example/"/>
    <property name="Empty" value=""/>
    <property name="List"><item value="bmw"/></property>
  </group>
  <group name="VW"><property name="OnlyVW" value="v"/></group>
  <textmap><map key="118" value="355"/><map key="5" value=""/></textmap>
</root>)";

struct QueryCase {
    const char* name;
    std::string query;
    // 0 is the first match and -1 the last; other negative indices and indices at or past the
    // match count answer no node.
    int index;
    std::optional<std::string> value;  // attribute "value" of the match; none = no match
};
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlDomConfigurationQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(XmlDomConfigurationQuery, SelectsTheNodeTheReaderExpects) {
    const QueryCase& c = GetParam();
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml(kConfiguration));
    const CXMLNode node = dom.SelectNode(c.query, c.index);
    // Comparing the node's truth with has_value checks both ways: an expected match must be found
    // and an expected miss must find nothing.
    ASSERT_EQ(static_cast<bool>(node), c.value.has_value());
    if (!node) return;
    // Pre-filled so a GetAttribute that claimed success without writing would show.
    std::string value = "unset";
    EXPECT_TRUE(dom.GetAttribute(node, "value", value));
    EXPECT_EQ(value, *c.value);
}

// A plain root/property path stays at the top level and ignores groups, while // searches every
// level in document order, so index 1 of Download.URL is the group's. Predicates compare exactly,
// case included. A value pasted in with an apostrophe, an unterminated predicate, an expression
// that is not a node set and the empty query all answer no node.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlDomConfigurationQuery,
    testing::Values(
        QueryCase{"GroupProperty", "root/group[@name='BMW']/property[@name='Download.URL']", 0,
                  "http://bmw.example/"},
        QueryCase{"GroupEmptyValueIsFound", "root/group[@name='BMW']/property[@name='Empty']", 0, ""},
        QueryCase{"OtherGroupsPropertyUnseen", "root/group[@name='BMW']/property[@name='OnlyVW']", 0,
                  std::nullopt},
        QueryCase{"GlobalIgnoresGroups", "root/property[@name='Download.URL']", 0, "http://global.example/"},
        QueryCase{"PredicateIsCaseSensitive", "root/group[@name='bmw']/property[@name='Download.URL']", 0,
                  std::nullopt},
        QueryCase{"SecondItem", "root/property[@name='List']/item", 1, "b"},
        QueryCase{"LastItem", "root/property[@name='List']/item", -1, "b"},
        QueryCase{"IndexEqualToCount", "root/property[@name='List']/item", 2, std::nullopt},
        QueryCase{"OtherNegativeIndex", "root/property[@name='List']/item", -2, std::nullopt},
        QueryCase{"GroupItems", "root/group[@name='BMW']/property[@name='List']/item", 0, "bmw"},
        QueryCase{"TextMap", "root/textmap/map[@key='118']", 0, "355"},
        QueryCase{"TextMapEmptyValue", "root/textmap/map[@key='5']", 0, ""},
        QueryCase{"TextMapMissingKey", "root/textmap/map[@key='6']", 0, std::nullopt},
        QueryCase{"Descendants", "//property[@name='OnlyVW']", 0, "v"},
        QueryCase{"DocumentOrderAcrossLevels", "//property[@name='Download.URL']", 1, "http://bmw.example/"},
        // A value inserted verbatim that breaks the query answers "no node".
        QueryCase{"ValueWithApostrophe", "root/group[@name='O'Brien']/property", 0, std::nullopt},
        QueryCase{"Unterminated", "root/property[@name='x'", 0, std::nullopt},
        QueryCase{"NotANodeSet", "count(//property)", 0, std::nullopt},
        QueryCase{"Empty", "", 0, std::nullopt}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST(XmlDomQuery, AttributeNodesAnswerTheirValueAsText) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml(kConfiguration));
    // A final attribute step selects the attribute itself, not its element.
    const CXMLNode attribute = dom.SelectNode("root/textmap/map[@key='118']/@value");
    ASSERT_TRUE(attribute);
    EXPECT_TRUE(attribute.IsAttribute());
    EXPECT_EQ(attribute.Name(), "value");
    std::string text;
    EXPECT_TRUE(dom.GetText(attribute, text));
    EXPECT_EQ(text, "355");
    // Two groups carry a name; GetNodeText answers the first, BMW.
    EXPECT_TRUE(dom.GetNodeText({}, "root/group/@name", text));
    EXPECT_EQ(text, "BMW");
    // Index -1 reaches the last group's name instead.
    const CXMLNode lastGroupName = dom.SelectNode("root/group/@name", -1);
    ASSERT_TRUE(dom.GetText(lastGroupName, text));
    EXPECT_EQ(text, "VW");
    // An attribute has no attributes of its own, but it can be a query's context.
    EXPECT_FALSE(dom.GetAttribute(attribute, "value", text));
    // From the attribute, .. steps up to its element, whose key attribute is then read.
    EXPECT_TRUE(dom.GetNodeText(attribute, "../@key", text));
    EXPECT_EQ(text, "118");
}

// DE holds three texts and EN two, so key 7 exists in one language only; that text holds escaped
// markup.
constexpr std::string_view kLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <language iso="DE"><text key="565">OK</text><text key="5213">Größe</text><text key="7">A &amp; B &lt;C&gt;</text></language>
  <language iso="EN"><text key="565">OK</text><text key="5213">Size</text></language>
</root>)";

TEST(XmlDomQuery, LanguageTextsAndTextSteps) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml(kLanguage));
    struct Case {
        std::string query;
        std::optional<std::string> text;
    };
    // nullopt marks a query that must find nothing; a trailing text() step selects the text node
    // and answers the same string as its element.
    const Case cases[] = {
        {"root/language[@iso='DE']/text[@key='5213']", "Größe"},
        {"root/language[@iso='EN']/text[@key='5213']", "Size"},
        {"root/language[@iso='DE']/text[@key='7']", "A & B <C>"},
        {"root/language[@iso='DE']/text[@key='5213']/text()", "Größe"},
        {"root/language[@iso='de']/text[@key='5213']", std::nullopt},
        {"root/language[@iso='EN']/text[@key='7']", std::nullopt},
    };
    for (const Case& c : cases) {
        // Pre-filled so the check below proves a failed lookup leaves the output alone.
        std::string text = "unchanged";
        EXPECT_EQ(dom.GetNodeText({}, c.query, text), c.text.has_value()) << c.query;
        // Matches answer the decoded text, entity references resolved; misses keep the pre-filled
        // value.
        EXPECT_EQ(text, c.text.value_or("unchanged")) << c.query;
    }
}

// The root declares a default namespace; the parts url value is wrapped in line breaks and
// indentation, and the Level value mixes text with a child element.
constexpr std::string_view kProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<get-my-profile-response xmlns="http://schemas.example/getmyprofile" status="ok">
  <authorization>
    <service name="ticket_access" available="true"><value key="url">https://tickets.example/t</value></service>
    <service name="parts" available="TRUE">
      <value key="url">
        https://parts.example/u
      </value>
      <value key="Level" Value="7">mixed <b>bold</b> text</value>
    </service>
  </authorization>
</get-my-profile-response>)";

TEST(XmlDomQuery, ProfileLookupsRelativeToTheRootIgnoreTheDefaultNamespace) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml(kProfile));
    const CXMLNode root = dom.GetRoot();
    ASSERT_TRUE(root);
    std::string text;
    EXPECT_TRUE(dom.GetAttribute(root, "status", text));
    EXPECT_EQ(text, "ok");

    // With the root as context the path starts below it, so no root step appears, and the default
    // namespace needs no prefix in the steps.
    EXPECT_TRUE(
        dom.GetNodeText(root, "authorization/service[@name='ticket_access']/value[@key='url']", text));
    EXPECT_EQ(text, "https://tickets.example/t");
    // Layout around a value is not part of it.
    EXPECT_TRUE(dom.GetNodeText(root, "authorization/service[@name='parts']/value[@key='url']", text));
    EXPECT_EQ(text, "https://parts.example/u");
    // The text of an element includes its descendants' texts.
    EXPECT_TRUE(dom.GetNodeText(root, "authorization/service[@name='parts']/value[@key='Level']", text));
    EXPECT_EQ(text, "mixed bold text");

    // The third argument is the context node for the query; index 0 takes the first match.
    const CXMLNode service = dom.SelectNode("authorization/service[@name='parts']", 0, root);
    ASSERT_TRUE(service);
    EXPECT_TRUE(dom.GetAttribute(service, "available", text));
    // Attribute values come back as written, with no case folding.
    EXPECT_EQ(text, "TRUE");
    // Attribute names are case-sensitive.
    const CXMLNode level = dom.SelectNode("value[@key='Level']", 0, service);
    text = "unchanged";
    // A failed GetAttribute leaves the output unchanged.
    EXPECT_FALSE(dom.GetAttribute(level, "value", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(dom.GetAttribute(level, "Value", text));
    EXPECT_EQ(text, "7");
    // The path from the document needs the root step; from the root it must not have it.
    EXPECT_FALSE(dom.SelectNode("authorization/service"));
    EXPECT_TRUE(dom.SelectNode("get-my-profile-response/authorization/service"));
    // A predicate that matches no service makes the whole lookup fail.
    EXPECT_FALSE(dom.GetNodeText(root, "authorization/service[@name='none']/value[@key='url']", text));
}

TEST(XmlDomQuery, WithoutADocumentEverythingAnswersNone) {
    CXMLDOM dom;
    // Pre-filled to prove that none of the failures below writes to it.
    std::string text = "unchanged";
    EXPECT_FALSE(dom.SelectNode("root"));
    EXPECT_FALSE(dom.GetNodeText({}, "root", text));
    EXPECT_FALSE(dom.GetAttribute({}, "a", text));
    EXPECT_FALSE(dom.GetText({}, text));
    // Serialising fails too when nothing was ever loaded or created, unlike after a failed load
    // (see the depth test).
    EXPECT_FALSE(dom.GetXml(text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(dom.GetRoot());
}

TEST(XmlDomQuery, HandlesOutliveReloadAndTheObjectItself) {
    // Declared outside the block so it outlives the object it came from.
    CXMLNode node;
    {
        CXMLDOM dom;
        ASSERT_TRUE(dom.LoadXml("<r><a>first</a></r>"));
        node = dom.SelectNode("r/a");
        ASSERT_TRUE(dom.LoadXml("<r><a>second</a></r>"));
        std::string text;
        // After the reload the handle still reads its own, older document, while a new query sees
        // the new one.
        EXPECT_TRUE(dom.GetText(node, text));
        EXPECT_EQ(text, "first");
        EXPECT_TRUE(dom.GetNodeText({}, "r/a", text));
        EXPECT_EQ(text, "second");
    }
    CXMLDOM other;
    std::string text;
    // With its object gone, the handle is still read through an unrelated CXMLDOM.
    EXPECT_TRUE(other.GetText(node, text));
    EXPECT_EQ(text, "first");
}

TEST(XmlDomQuery, ConcurrentReadersAndAReloadingWriter) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadXml(kConfiguration));
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    // Three readers query the same node in a loop while the main thread reloads.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const CXMLNode node =
                    dom.SelectNode("root/group[@name='BMW']/property[@name='Download.URL']");
                std::string value;
                // No node, a failed read or any other value counts as a miss; the test requires
                // none.
                if (!node || !dom.GetAttribute(node, "value", value) || value != "http://bmw.example/")
                    ++misses;
            }
        });
    }
    // Each reload parses the same text, so the right answer never changes.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(dom.LoadXml(kConfiguration));
    // Stop only after the writer is done, and join before reading misses so the count is final.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    // A reader may catch the object between reset and parse; it must never see a wrong value or crash.
    std::string value;
    EXPECT_TRUE(dom.GetAttribute(dom.SelectNode("root/property[@name='OnlyGlobal']"), "value", value));
    EXPECT_EQ(value, "g");
    EXPECT_EQ(misses.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Building and serializing

TEST(XmlDomBuild, ProfileRequestRoundTrip) {
    CXMLDOM dom;
    // Arguments are encoding, root element name and version; the result counts as loaded without
    // any parse.
    ASSERT_TRUE(dom.Create("UTF-8", "get-my-profile-request", "1.0"));
    EXPECT_TRUE(dom.IsLoaded());
    EXPECT_EQ(dom.GetRootName(), "get-my-profile-request");
    EXPECT_EQ(dom.GetEncoding(), "UTF-8");
    EXPECT_EQ(dom.GetVersion(), "1.0");
    const CXMLNode root = dom.GetRoot();
    // The value holds the characters that need care in an attribute; the expected output below
    // shows &, " and < escaped and > kept.
    ASSERT_TRUE(dom.AddAttribute(root, "application", "Wendra & \"Co\" <x>"));
    ASSERT_TRUE(dom.AddAttribute(root, "version", "1.0"));
    for (const char* name : {"ticket_access", "parts"}) {
        // Each AddServiceElement appends an empty service child; index -1 then picks the one just
        // added to name it.
        ASSERT_TRUE(dom.AddServiceElement(root));
        ASSERT_TRUE(dom.AddAttribute(dom.SelectNode("service", -1, root), "name", name));
    }
    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    // Declaration first, then a newline, every child indented by one tab, empty service elements
    // written with an end tag, and a final newline.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<get-my-profile-request application=\"Wendra &amp; &quot;Co&quot; &lt;x>\" version=\"1.0\">\n"
              "\t<service name=\"ticket_access\"></service>\n"
              "\t<service name=\"parts\"></service>\n"
              "</get-my-profile-request>\n");

    CXMLDOM parsed;
    // Reparsing yields the original attribute value, so the escaping is undone exactly.
    ASSERT_TRUE(parsed.LoadXml(xml));
    std::string value;
    EXPECT_TRUE(parsed.GetAttribute(parsed.GetRoot(), "application", value));
    EXPECT_EQ(value, "Wendra & \"Co\" <x>");
    EXPECT_TRUE(parsed.GetAttribute(parsed.SelectNode("service", 1, parsed.GetRoot()), "name", value));
    EXPECT_EQ(value, "parts");
    EXPECT_FALSE(parsed.SelectNode("service", 2, parsed.GetRoot()));
}

TEST(XmlDomBuild, TextsAndAttributesSurviveARoundTrip) {
    CXMLDOM dom;
    ASSERT_TRUE(dom.Create("UTF-8", "r", "1.0"));
    const CXMLNode root = dom.GetRoot();
    ASSERT_TRUE(dom.AddServiceElement(root));
    const CXMLNode service = dom.SelectNode("service", 0, root);
    // AddText appends; the second call continues the first, and the reserved characters are
    // escaped only on output.
    ASSERT_TRUE(dom.AddText(service, "a < b & \xC3\xA4"));
    ASSERT_TRUE(dom.AddText(service, " more"));
    ASSERT_TRUE(dom.AddAttribute(service, "k", "first"));
    // The same name again replaces the value; a doubled attribute would not parse again.
    ASSERT_TRUE(dom.AddAttribute(service, "k", "second"));
    // @k selects the attribute node of the service.
    const CXMLNode attribute = dom.SelectNode("@k", 0, service);
    // AddText on an attribute appends to its value, giving second+tail.
    ASSERT_TRUE(dom.AddText(attribute, "+tail"));

    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    CXMLDOM parsed;
    ASSERT_TRUE(parsed.LoadXml(xml)) << parsed.GetErrorText() << xml;
    std::string text;
    EXPECT_TRUE(parsed.GetNodeText({}, "r/service", text));
    EXPECT_EQ(text, "a < b & \xC3\xA4 more");
    EXPECT_TRUE(parsed.GetNodeText({}, "r/service/@k", text));
    EXPECT_EQ(text, "second+tail");
    // Only one k attribute exists after the repeated AddAttribute.
    EXPECT_FALSE(parsed.SelectNode("r/service/@k", 1));
}

TEST(XmlDomBuild, DeclarationOfCreatedDocuments) {
    struct Case {
        const char* encoding;
        const char* root;
        const char* xml;
    };
    // An empty or UTF-16 encoding is written as UTF-8 in the declaration, other names as given,
    // while GetEncoding still reports what Create received. With an empty root name there is no
    // root and only the declaration is written.
    const Case cases[] = {
        // The serialized text is UTF-8; a document created without encoding says so.
        {"", "r", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r />\n"},
        {"UTF-16", "r", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r />\n"},
        {"windows-1252", "r", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r />\n"},
        {"UTF-8", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
    };
    for (const Case& c : cases) {
        CXMLDOM dom;
        ASSERT_TRUE(dom.Create(c.encoding, c.root, "1.0")) << c.encoding << c.root;
        EXPECT_TRUE(dom.IsLoaded());
        EXPECT_EQ(dom.GetEncoding(), c.encoding);
        EXPECT_EQ(static_cast<bool>(dom.GetRoot()), *c.root != '\0');
        std::string xml;
        ASSERT_TRUE(dom.GetXml(xml));
        EXPECT_EQ(xml, c.xml);
    }
}

TEST(XmlDomBuild, RefusedOperations) {
    CXMLDOM dom;
    // A name with a space is refused and leaves nothing loaded.
    EXPECT_FALSE(dom.Create("UTF-8", "not a name", "1.0"));
    EXPECT_FALSE(dom.IsLoaded());
    ASSERT_TRUE(dom.Create("UTF-8", "r", "1.0"));
    const CXMLNode root = dom.GetRoot();
    // Null handles, an empty attribute name and a name carrying markup are all refused.
    EXPECT_FALSE(dom.AddServiceElement({}));
    EXPECT_FALSE(dom.AddAttribute({}, "a", "b"));
    EXPECT_FALSE(dom.AddAttribute(root, "", "b"));
    EXPECT_FALSE(dom.AddAttribute(root, "a=\"x\" b", "b"));
    EXPECT_FALSE(dom.AddText({}, "x"));
    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    CXMLDOM parsed;
    // The refusals left no partial edits: the document still serialises to text that loads.
    EXPECT_TRUE(parsed.LoadXml(xml)) << xml;
}

TEST(XmlDomBuild, LoadedDocumentSerializesWithItsContent) {
    CXMLDOM dom;
    ASSERT_TRUE(
        dom.LoadXml("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><r a=\"1\">x <b>y</b> "
                    "z<![CDATA[<c>]]></r>"));
    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    // The written declaration names UTF-8, keeps standalone and starts the text.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << xml;
    CXMLDOM parsed;
    ASSERT_TRUE(parsed.LoadXml(xml));
    std::string text;
    EXPECT_TRUE(parsed.GetNodeText({}, "r", text));
    // Element text, child text and CDATA join in order; the CDATA content comes back as plain
    // text.
    EXPECT_EQ(text, "x y z<c>");
}

// ---------------------------------------------------------------------------------------------
// Bytes in their own encoding

struct BytesCase {
    const char* name;
    std::string bytes;
    std::string encoding;  // declared
    std::string text;      // of the root element, UTF-8
};
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlDomLoadBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(XmlDomLoadBytes, DecodesAsTheBytesDeclare) {
    const BytesCase& c = GetParam();
    CXMLDOM dom;
    ASSERT_TRUE(dom.LoadBytes(c.bytes)) << dom.GetErrorCode();
    EXPECT_EQ(dom.GetEncoding(), c.encoding);
    EXPECT_EQ(dom.GetRootName(), "for-entity");
    std::string text;
    // Root text and the name attribute hold the same value, so decoding is checked in both places.
    EXPECT_TRUE(dom.GetText(dom.GetRoot(), text));
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(dom.GetAttribute(dom.GetRoot(), "name", text));
    EXPECT_EQ(text, c.text);
}

// Single-byte encodings are converted to UTF-8: the Latin-1 byte becomes two bytes and the
// windows-1252 byte three. No declaration means UTF-8, and a UTF-16 declaration on 8-bit bytes is
// read as UTF-8 too. Real UTF-16 is recognised little-endian with a mark and big-endian without;
// in every case GetEncoding gives the declared name.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlDomLoadBytes,
    testing::Values(
        BytesCase{"Latin1",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><for-entity "
                  "name=\"M\xFCller\">M\xFCller</for-entity>",
                  "ISO-8859-1", "M\xC3\xBCller"},
        BytesCase{
            "Windows1252Euro",
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?><for-entity name=\"5\x80\">5\x80</for-entity>",
            "windows-1252", "5\xE2\x82\xAC"},
        BytesCase{"Utf8",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><for-entity "
                  "name=\"\xE2\x82\xAC\">\xE2\x82\xAC</for-entity>",
                  "UTF-8", "\xE2\x82\xAC"},
        BytesCase{"NoDeclarationIsUtf8", "<for-entity name=\"\xC3\xBC\">\xC3\xBC</for-entity>", "",
                  "\xC3\xBC"},
        // A UTF-8 text whose declaration still names the wide in-memory form.
        BytesCase{
            "Utf16DeclaredOnEightBitBytes",
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?><for-entity name=\"\xC3\xBC\">\xC3\xBC</for-entity>",
            "UTF-16", "\xC3\xBC"},
        BytesCase{"Utf16LittleEndianWithMark",
                  Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><for-entity "
                        u"name=\"M\u00fcller\">M\u00fcller</for-entity>",
                        false, true),
                  "UTF-16", "M\xC3\xBCller"},
        BytesCase{
            "Utf16BigEndianWithoutMark",
            Utf16(
                u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><for-entity name=\"\u20ac\">\u20ac</for-entity>",
                true, false),
            "UTF-16", "\xE2\x82\xAC"}),
    [](const testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

TEST(XmlDomLoadBytes, FailuresReturnFalse) {
    CXMLDOM dom;
    // Empty bytes fail without setting a code, unlike LoadXml("") which sets eEmptyText.
    EXPECT_FALSE(dom.LoadBytes(""));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eNoError);
    // An encoding name the decoder does not know is a parse failure and leaves nothing loaded.
    EXPECT_FALSE(dom.LoadBytes("<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><a/>"));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    EXPECT_FALSE(dom.IsLoaded());
    // A known encoding does not save a document left unclosed.
    EXPECT_FALSE(dom.LoadBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>"));
    EXPECT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed);
    // A byte sequence the declared multi-byte encoding cannot hold.
    EXPECT_FALSE(dom.LoadBytes("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x81</a>"));
    // UTF-16 with a mark fails as well when the element is unclosed.
    EXPECT_FALSE(dom.LoadBytes(Utf16(u"<a>", false, true)));
}

// Found by fuzzing: a document without a declaration that holds "<?xml" in its text lost
// everything before that text when serialised.
TEST(XmlDomBuild, DeclarationTextInsideADocumentSurvivesSerialising) {
    CXMLDOM dom;
    // The declaration text sits inside CDATA and inside a comment; the document itself has none.
    ASSERT_TRUE(dom.LoadXml("<r a=\"1\"><![CDATA[x<?xml version=\"1.0\"?>y]]><!--<?xml?>--></r>"));
    std::string xml;
    ASSERT_TRUE(dom.GetXml(xml));
    CXMLDOM parsed;
    ASSERT_TRUE(parsed.LoadXml(xml)) << xml;
    std::string text;
    EXPECT_TRUE(parsed.GetNodeText({}, "r", text));
    // The CDATA content survives whole, and the root is still r.
    EXPECT_EQ(text, "x<?xml version=\"1.0\"?>y");
    EXPECT_EQ(parsed.GetRootName(), "r");
}

// ---------------------------------------------------------------------------------------------
// Declaration helpers

TEST(XmlDomDeclaration, FindDeclaration) {
    struct Case {
        std::string text;
        bool found;
        std::string declaration;
        std::size_t start;
        std::size_t end;
    };
    // A declaration is found only at the head, after optional whitespace or three leading bytes;
    // start is its first character and end one past its ?>, so a 21-character declaration at the
    // head gives 0 and 21. A processing instruction before it, text inside an element, an
    // xml-stylesheet instruction, an unterminated head or a lone ?> find nothing and leave all
    // three outputs unchanged.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><a/>", true, "<?xml version=\"1.0\"?>", 0, 21},
        {"  <?xml?>", true, "<?xml?>", 2, 9},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", true, "<?xml version=\"1.0\"?>", 3, 24},
        {"\r\n<?xml\tversion='1.0'?>", true, "<?xml\tversion='1.0'?>", 2, 23},
        // Only the head holds a declaration: nothing of the text after it may be taken for one.
        {"<?pi x?><?xml v='1'?>", false, "unchanged", 99, 99},
        {"<a><![CDATA[<?xml version='1.0'?>]]></a>", false, "unchanged", 99, 99},
        {"<?xml-stylesheet href='s.css'?><a/>", false, "unchanged", 99, 99},
        {"<a/>", false, "unchanged", 99, 99},
        {"<?xml version=\"1.0\"", false, "unchanged", 99, 99},
        {"?><a/>", false, "unchanged", 99, 99},
    };
    for (const Case& c : cases) {
        std::string declaration = "unchanged";
        std::size_t start = 99;
        std::size_t end = 99;
        EXPECT_EQ(CXMLDOM::FindDeclaration(c.text, declaration, start, end), c.found) << c.text;
        EXPECT_EQ(declaration, c.declaration) << c.text;
        EXPECT_EQ(start, c.start) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
}

TEST(XmlDomDeclaration, GetDeclarationAttribute) {
    struct Case {
        std::string declaration;
        std::string name;
        std::ptrdiff_t position;
        std::string pair;
        std::string value;
    };
    // The result is where the name starts in the text passed in: in the first case the space and
    // the version pair take 14 characters, so encoding is at 15; with the whole declaration,
    // "<?xml " and the version pair with its trailing space put standalone at 20. The pair keeps
    // spaces around = as written. An unquoted or unterminated value, an absent name or an empty
    // name give -1 and leave both outputs unchanged.
    const Case cases[] = {
        {" version=\"1.0\" encoding=\"UTF-8\"", "encoding", 15, "encoding=\"UTF-8\"", "UTF-8"},
        {" version='1.1' encoding='latin1'", "version", 1, "version='1.1'", "1.1"},
        {" version = \"1.0\"", "version", 1, "version = \"1.0\"", "1.0"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?>", "standalone", 20, "standalone=\"yes\"", "yes"},
        // Each value closes with the quote it opened with.
        {" version='1.0' encoding=\"UTF-8\"", "version", 1, "version='1.0'", "1.0"},
        {" version=\"1.0\"", "encoding", -1, "unchanged", "unchanged"},
        {" version=1.0", "version", -1, "unchanged", "unchanged"},
        {" version=\"1.0", "version", -1, "unchanged", "unchanged"},
        {" version=\"1.0\"", "", -1, "unchanged", "unchanged"},
    };
    for (const Case& c : cases) {
        std::string pair = "unchanged";
        std::string value = "unchanged";
        EXPECT_EQ(CXMLDOM::GetDeclarationAttribute(c.declaration, c.name, pair, value), c.position)
            << c.declaration << " / " << c.name;
        EXPECT_EQ(pair, c.pair) << c.declaration;
        EXPECT_EQ(value, c.value) << c.declaration;
    }
}

// encoding is the value to write; onlyIf, when given, lets an existing encoding be replaced only
// if it equals onlyIf, while an absent encoding is added anyway.
struct SetDeclarationCase {
    const char* name;
    std::string text;
    std::optional<std::string_view> encoding;
    std::optional<std::string_view> onlyIf;
    std::string result;
};
void PrintTo(const SetDeclarationCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlDomSetDeclaration : public testing::TestWithParam<SetDeclarationCase> {};

TEST_P(XmlDomSetDeclaration, RewritesTheHead) {
    const SetDeclarationCase& c = GetParam();
    std::string text = c.text;
    // SetDeclaration returns true for every case in the table.
    EXPECT_TRUE(CXMLDOM::SetDeclaration(text, c.encoding, c.onlyIf));
    EXPECT_EQ(text, c.result);
}

// Without a declaration one is put in front with no line break. An existing encoding is replaced
// unless onlyIf is given and differs, compared exactly, so utf-8 does not match UTF-8. A written
// encoding pair uses double quotes while other pairs keep theirs; a missing version="1.0" is put
// first and space before ?> dropped. Anything before the declaration is discarded, and declaration
// text inside the document is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlDomSetDeclaration,
    testing::Values(
        SetDeclarationCase{"NoneYetPutsOneInFront", "<a/>\n", "UTF-16", std::nullopt,
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>\n"},
        SetDeclarationCase{"OnlyIfOtherEncodingKeepsAllPairs",
                           "<?xml version=\"1.1\" encoding=\"windows-1252\" standalone=\"yes\"?>\n<a/>",
                           "UTF-16", "UTF-8",
                           "<?xml version=\"1.1\" encoding=\"windows-1252\" standalone=\"yes\"?>\n<a/>"},
        SetDeclarationCase{"OnlyIfMatchingEncodingReplaces", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
                           "UTF-16", "UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        SetDeclarationCase{"OnlyIfComparesExactly", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>",
                           "UTF-16", "UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
        SetDeclarationCase{"OnlyIfWithoutEncodingAdds", "<?xml version=\"1.0\"?><a/>", "UTF-16", "UTF-8",
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        SetDeclarationCase{"NewEncodingAlwaysReplaces", "<?xml version='1.0' encoding='latin1'?><a/>",
                           "UTF-8", std::nullopt, "<?xml version='1.0' encoding=\"UTF-8\"?><a/>"},
        SetDeclarationCase{"NothingGivenKeepsPairsAndAddsVersion",
                           "<?xml encoding='latin1' standalone='no' ?><a/>", std::nullopt, std::nullopt,
                           "<?xml version=\"1.0\" encoding='latin1' standalone='no'?><a/>"},
        SetDeclarationCase{"EmptyDeclaration", "<?xml?>", std::nullopt, std::nullopt,
                           "<?xml version=\"1.0\"?>"},
        SetDeclarationCase{"TextBeforeTheDeclarationIsDropped", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>",
                           "UTF-8", std::nullopt, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        SetDeclarationCase{"DeclarationTextInsideTheDocumentIsKept", "<a><!-- <?xml version='1.1'?> --></a>",
                           "UTF-8", std::nullopt,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><!-- <?xml version='1.1'?> --></a>"},
        SetDeclarationCase{"EmptyText", "", "UTF-16", std::nullopt,
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}),
    [](const testing::TestParamInfo<SetDeclarationCase>& info) { return info.param.name; });

TEST(XmlDomDeclaration, ConvertDeclarationEncoding) {
    struct Case {
        std::string text;
        bool toUtf8;
        std::string result;
    };
    // UTF-16 and UTF-8 are swapped in the direction asked for; any other encoding, or one already
    // in the target form, stays. A text without a declaration gains one naming UTF-8 when
    // converting to UTF-8.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false,
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", true,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false,
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        {"<a/>", true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_TRUE(CXMLDOM::ConvertDeclarationEncoding(text, c.toUtf8));
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(XmlDomDeclaration, EscapeXml) {
    // All five reserved characters are replaced, > and the apostrophe included; existing entity
    // text is escaped again, so each value must be escaped once only. Non-ASCII bytes pass
    // through.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a < b & c", "a &lt; b &amp; c"},
        {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
        {"&lt;", "&amp;lt;"},
        {"\xC3\xA4&&", "\xC3\xA4&amp;&amp;"},
    };
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        CXMLDOM::EscapeXml(text);
        EXPECT_EQ(text, expected) << input;
    }
}

TEST(XmlDomObject, MoveTransfersTheDocument) {
    CXMLDOM first;
    ASSERT_TRUE(first.LoadXml("<r><a>x</a></r>"));
    // Move construction hands the parsed document over whole.
    CXMLDOM second(std::move(first));
    std::string text;
    EXPECT_TRUE(second.GetNodeText({}, "r/a", text));
    EXPECT_EQ(text, "x");
    CXMLDOM third;
    // Move assignment does the same for an object that already exists.
    third = std::move(second);
    EXPECT_TRUE(third.IsLoaded());
    EXPECT_EQ(third.GetRootName(), "r");
}

// Whatever the text, a failed load names a line and position inside it.
TEST(XmlDomLoad, RandomTokenSoupReportsPositionsInsideTheText) {
    // Pieces mix valid tokens, broken fragments, line breaks and a multi-byte character, so texts
    // can span several lines and fail anywhere.
    const std::string_view pieces[] = {"<",
                                       ">",
                                       "/>",
                                       "</",
                                       "<a",
                                       "</a>",
                                       "<b x=\"1\">",
                                       "</b>",
                                       "<!--",
                                       "-->",
                                       "\n",
                                       " ",
                                       "&amp;",
                                       "&",
                                       "\"",
                                       "a",
                                       "<?xml version=\"1.0\"?>",
                                       "<![CDATA[",
                                       "]]>",
                                       "\xC3\xA4"};
    std::uint32_t seed = 777;
    // A fixed-seed linear congruential generator makes every run build the same 3000 texts; the
    // shift drops the low bits, which repeat with short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::uint32_t count = 1 + next() % 40;
        for (std::uint32_t i = 0; i < count; ++i)
            text += pieces[next() % std::size(pieces)];
        CXMLDOM dom;
        if (dom.LoadXml(text)) {
            std::string xml;
            // A text that happens to load must also serialise.
            EXPECT_TRUE(dom.GetXml(xml));
            continue;
        }
        ASSERT_EQ(dom.GetErrorCode(), CXMLDOM::eParseFailed) << text;
        const std::string error = dom.GetErrorText();
        // The last " in " before the first CRLF is the position marker; the reason before it may
        // contain the same word, and the quoted line after it is never searched.
        const std::size_t in = error.rfind(" in ", error.find("\r\n"));
        ASSERT_NE(in, std::string::npos) << error;
        const long line = std::stol(error.substr(in + 4));
        // A text with n line breaks has n+1 lines, and the reported line must be one of them.
        const long lines = 1 + std::count(text.begin(), text.end(), '\n');
        EXPECT_GE(line, 1);
        EXPECT_LE(line, lines) << text;
    }
}

}  // namespace
}  // namespace wendra
