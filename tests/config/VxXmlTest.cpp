// CVxXML: the small text-search tree of the ticket documents. Written format, parse rules,
// entities, the same-name limitation and malformed input from the network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "config/VxXml.h"

namespace wendra {
namespace {

// Parsing left-trims attribute texts; everything else must come back as built.
void ExpectSameTree(const CVxNode& parsed, const CVxNode& built, const std::string& path = "") {
    // Compares a parsed tree against the tree it was built from, recursing into children; each
    // check is tagged with the slash-joined path of names, so a failure names the node, for
    // example "/ticket-request/client/auth".
    const CVxNode& a = parsed;
    const CVxNode& b = built;
    const std::string here = path + "/" + a.Name();
    EXPECT_EQ(a.Name(), b.Name()) << here;
    EXPECT_EQ(a.Value(), b.Value()) << here;
    // The built attribute text loses its leading blanks before the comparison, because parsing
    // drops them: a built " key="1"" is expected back as "key="1"". An empty or all-blank text
    // compares equal to the empty string.
    const std::size_t first = b.Attributes().find_first_not_of(' ');
    EXPECT_EQ(a.Attributes(), first == std::string::npos ? "" : b.Attributes().substr(first)) << here;
    // ASSERT leaves this level on a count mismatch, so the paired walk below never moves the
    // built-side iterator past its end.
    ASSERT_EQ(a.Children().size(), b.Children().size()) << here;
    // The two child lists are walked in step: the built-side iterator moves forward once for each
    // parsed child.
    auto other = b.Children().begin();
    for (const CVxNode& child : a.Children())
        ExpectSameTree(child, *other++, here);
}

// The ticket request as the ticket service builds it: attribute texts with a leading blank.
OwnCRyXml TicketRequest() {
    // Builds the request with the nesting and blank-led attribute texts that the exact-text and
    // round-trip tests compare against. The account attribute is already entity-encoded when it is
    // passed in.
    OwnCRyXml xml;
    CVxNode& request = xml.Root().AddChild("ticket-request", "", " service=\"parts\" date=\"2024-01-31\"");
    CVxNode& client = request.AddChild("client", "", "");
    client.AddChild("auth", "", " account=\"A&amp;B\" user=\"u\"");
    request.AddChild("agent", "", " name=\"Wendra\" version=\"1.0\"");
    // Only the signature element has a value here; every other element is written with an empty
    // body.
    request.AddChild("signature", "0123ABCD", " key=\"1\" version=\"1.0\"");
    request.AddChild("message", "", "");
    return xml;
}

// The expected Write output for TicketRequest. The declaration sits on its own line, and each
// element is indented by one tab per level, starting at one tab for top-level elements. No line
// break follows the last closing tag.
constexpr std::string_view kTicketRequestText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "\t<ticket-request service=\"parts\" date=\"2024-01-31\">\n"
    "\t\t<client>\n"
    "\t\t\t<auth account=\"A&amp;B\" user=\"u\"></auth>\n"
    "\t\t</client>\n"
    "\t\t<agent name=\"Wendra\" version=\"1.0\"></agent>\n"
    "\t\t<signature key=\"1\" version=\"1.0\">0123ABCD</signature>\n"
    "\t\t<message></message>\n"
    "\t</ticket-request>";

TEST(VxXmlWrite, TicketRequestExactText) {
    // The string is seeded with text to show that Write replaces the output rather than appending
    // to it.
    std::string out = "replaced";
    TicketRequest().Write(out);
    EXPECT_EQ(out, kTicketRequestText);
}

TEST(VxXmlWrite, DeclarationAndBlankRules) {
    struct Case {
        std::string declaration;
        std::string attributes;
        std::string text;
    };
    // The second case shows that leading blanks in the declaration and the attributes are
    // normalised to exactly one blank. The third shows that an empty declaration is written as a
    // bare "<?xml?>".
    const Case cases[] = {
        {"version=\"1.0\"", "a=\"1\"", "<?xml version=\"1.0\"?>\n\t<e a=\"1\">v</e>"},
        {" version=\"1.0\"", " a=\"1\"", "<?xml version=\"1.0\"?>\n\t<e a=\"1\">v</e>"},
        {"", "", "<?xml?>\n\t<e>v</e>"},
    };
    for (const Case& c : cases) {
        CVxXML xml(c.declaration);
        xml.Root().AddChild("e", "v", c.attributes);
        std::string out;
        xml.Write(out);
        EXPECT_EQ(out, c.text);
    }
    // With no children, Write emits the declaration alone, with no trailing line break.
    CVxXML empty("version=\"1.0\"");
    std::string out;
    empty.Write(out);
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>");
}

TEST(VxXmlParse, RoundTripGivesTheSameTreeAndText) {
    const OwnCRyXml original = TicketRequest();
    std::string text;
    original.Write(text);

    // The tree starts with an empty declaration; the root's attributes are then taken from the
    // parsed declaration, keeping its leading blank.
    CVxXML parsed("");
    ASSERT_TRUE(parsed.Parse(text));
    EXPECT_EQ(parsed.Root().Attributes(), " version=\"1.0\" encoding=\"UTF-8\"");
    ASSERT_EQ(parsed.Root().Children().size(), original.Root().Children().size());
    // Only the single top-level element is compared structurally. The roots themselves differ,
    // because the parsed root's attributes came from text.
    ExpectSameTree(parsed.Root().Children().front(), original.Root().Children().front());
    std::string again;
    parsed.Write(again);
    // Writing the parsed tree again reproduces the original text byte for byte.
    EXPECT_EQ(again, text);
}

TEST(VxXmlParse, TextAroundChildrenIsJoinedWithItsLayoutRules) {
    OwnCRyXml xml;
    ASSERT_TRUE(xml.Parse("<?xml version=\"1.0\"?>\n<a>\n\t\tpre <b>x</b>\t mid <c/> post\n</a>\n"));
    std::string value;
    // FindChild fills value with the node's decoded text even though the node also has children;
    // here that text is made of the pieces joined around b and c.
    const CVxNode* a = xml.Root().FindChild("a", 0, value);
    ASSERT_NE(a, nullptr);
    // Leading tabs and line breaks of each piece go, blanks and a trailing line break stay.
    EXPECT_EQ(value, "pre  mid  post\n");
    ASSERT_EQ(a->Children().size(), 2u);
    // The declaration root collects none of the line break that sits between the declaration and
    // <a>.
    EXPECT_EQ(xml.Root().Value(), "");

    // Written back, a value next to children picks up the layout before the first child.
    OwnCRyXml tree;
    // AddChild returns the new child, so this chain builds p with value v and one child k under
    // it.
    tree.Root().AddChild("p", "v", "").AddChild("k", "w", "");
    std::string text;
    tree.Write(text);
    OwnCRyXml parsed;
    ASSERT_TRUE(parsed.Parse(text));
    ASSERT_NE(parsed.Root().FindChild("p", 0, value), nullptr);
    // Written out, the tree is "<p>v\n\t\t<k>w</k>\n\t</p>". The piece before k keeps its trailing
    // layout. The piece after k is only a line break and a tab, which are stripped away. The
    // result is "v\n\t\t".
    EXPECT_EQ(value, "v\n\t\t");
}

TEST(VxXmlParse, DeclarationInCapitalsKeepsItsOriginalText) {
    CVxXML xml("");
    // Text before the declaration is skipped, and the declaration is found regardless of case. The
    // root keeps the name "?xml", while its attributes keep the capitals they were written with.
    ASSERT_TRUE(xml.Parse("junk<?XML Version=\"1.0\" Encoding=\"UTF-8\"?><a>1</a>"));
    EXPECT_EQ(xml.Root().Name(), "?xml");
    EXPECT_EQ(xml.Root().Attributes(), " Version=\"1.0\" Encoding=\"UTF-8\"");
    std::string value;
    EXPECT_NE(xml.Root().FindChild("a", 0, value), nullptr);
    EXPECT_EQ(value, "1");
}

TEST(VxXmlParse, SelfClosingElements) {
    OwnCRyXml xml;
    // Three self-closing forms: blanks before "/>", no blanks at all, and a line break between the
    // name and the attribute.
    ASSERT_TRUE(xml.Parse("<?xml version=\"1.0\"?><r><b   x=\"1\" /><c/><d\ny=\"2\"/></r>"));
    std::string value = "unchanged";
    const CVxNode* r = xml.Root().FindChild("r", 0, value);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Children().size(), 3u);
    const CVxNode* b = r->FindChild("b", 0, value);
    ASSERT_NE(b, nullptr);
    // A self-closing element counts as found with an empty value, and that empty value overwrites
    // the caller's text.
    EXPECT_EQ(value, "");
    // Only the separator after the name is trimmed: blanks before "/>" stay in the attribute text.
    // The line break separating d from y is not kept.
    EXPECT_EQ(b->Attributes(), "x=\"1\" ");
    EXPECT_EQ(r->FindChild("c", 0, value)->Attributes(), "");
    EXPECT_EQ(r->FindChild("d", 0, value)->Attributes(), "y=\"2\"");
    // Empty elements are written with a closing tag, never as "/>".
    std::string out;
    xml.Write(out);
    EXPECT_NE(out.find("<c></c>"), std::string::npos) << out;
}

TEST(VxXmlParse, TicketResponseAsTheServiceReadsIt) {
    OwnCRyXml xml;
    // The input uses CRLF line ends, and its text and attribute values contain entities.
    ASSERT_TRUE(xml.Parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ticket-response status=\"0K\" logref=\"12\">\r\n"
        "\t<ticket "
        "href=\"https://x.example/?a=1&amp;b=2\">T&amp;K&lt;1&gt;</ticket>\r\n</ticket-response>\r\n"));
    std::string value;
    const CVxNode* response = xml.Root().FindChild("ticket-response", 0, value);
    ASSERT_NE(response, nullptr);
    std::string name, nodeValue, attributes;
    // GetNodeData copies out the name, the raw value and the attribute text; the attribute look-up
    // then works on that copy.
    CVxXML::GetNodeData(*response, name, nodeValue, attributes);
    EXPECT_EQ(name, "ticket-response");
    std::string status;
    EXPECT_TRUE(CVxXML::GetAttributeValue("status", attributes, status));
    EXPECT_EQ(status, "0K");

    const CVxNode* ticket = response->FindChild("ticket", 0, value);
    ASSERT_NE(ticket, nullptr);
    // FindChild hands out the decoded text, while Value() keeps the encoded form as it was stored.
    EXPECT_EQ(value, "T&K<1>");
    EXPECT_EQ(ticket->Value(), "T&amp;K&lt;1&gt;");
    std::string href;
    EXPECT_TRUE(CVxXML::GetAttributeValue("href", ticket->Attributes(), href));
    // Attribute texts are never decoded.
    EXPECT_EQ(href, "https://x.example/?a=1&amp;b=2");
}

TEST(VxXmlNode, FindChildCountsOnlyChildrenOfThatName) {
    OwnCRyXml xml;
    CVxNode& top = xml.Root().AddChild("top", "", "");
    top.AddChild("item", "first", "");
    top.AddChild("other", "x", "");
    top.AddChild("item", "second", "");
    std::string value = "unchanged";
    // Index 1 means the second child named item; the child named other that sits between them is
    // not counted.
    const CVxNode* found = top.FindChild("item", 1, value);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(value, "second");
    value = "unchanged";
    // Out-of-range, negative and wrongly cased look-ups all return null and leave value untouched,
    // as the final check confirms.
    EXPECT_EQ(top.FindChild("item", 2, value), nullptr);
    EXPECT_EQ(top.FindChild("item", -1, value), nullptr);
    EXPECT_EQ(top.FindChild("Item", 0, value), nullptr);
    EXPECT_EQ(value, "unchanged");
}

TEST(VxXmlNode, ChildReferencesSurviveLaterAdditions) {
    OwnCRyXml xml;
    CVxNode& request = xml.Root().AddChild("r", "", "");
    CVxNode& client = request.AddChild("client", "", "");
    // The client reference is held across a hundred appends, so the test passes only if adding
    // siblings never moves nodes that already exist.
    for (int i = 0; i < 100; ++i)
        request.AddChild("filler", "", "");
    client.AddChild("auth", "", "");
    std::string value;
    const CVxNode* found = request.FindChild("client", 0, value);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->FindChild("auth", 0, value), nullptr);
}

TEST(VxXmlEntities, EncodeAndDecode) {
    // Each pair is encoded and then decoded again. The last two pairs show that encoding escapes
    // an ampersand even when it already starts an entity, and that decoding undoes exactly one
    // level.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a<b", "a&lt;b"},
        {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
        {"&lt;", "&amp;lt;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& [plain, encoded] : cases) {
        std::string text = plain;
        CVxXML::EncodeEntities(text);
        EXPECT_EQ(text, encoded);
        CVxXML::DecodeEntities(text);
        EXPECT_EQ(text, plain);
    }
    // Set stores the encoded form, FindChild hands out the decoded one, both survive writing.
    OwnCRyXml xml;
    // The value is stored encoded, so Write emits it escaped, including apostrophes as &apos;.
    xml.Root().AddChild("v", "1 < 2 & 'q'", "");
    std::string text;
    xml.Write(text);
    EXPECT_NE(text.find("<v>1 &lt; 2 &amp; &apos;q&apos;</v>"), std::string::npos) << text;
    OwnCRyXml parsed;
    ASSERT_TRUE(parsed.Parse(text));
    std::string value;
    ASSERT_NE(parsed.Root().FindChild("v", 0, value), nullptr);
    EXPECT_EQ(value, "1 < 2 & 'q'");
}

TEST(VxXmlEntities, GetAttributeValue) {
    struct Case {
        std::string name;
        std::string attributes;
        bool found;
        std::string value;
    };
    // Only double-quoted values match. Single quotes, a missing closing quote and an empty name
    // all report not found and leave the output alone.
    const Case cases[] = {
        {"status", " status=\"0\" logref=\"5\"", true, "0"},
        {"logref", " status=\"0\" logref=\"5\"", true, "5"},
        {"status", " status=\"\"", true, ""},
        {"status", " logref=\"5\"", false, "unchanged"},
        {"status", " status='0'", false, "unchanged"},
        {"status", " status=\"0", false, "unchanged"},
        {"", " status=\"0\"", false, "unchanged"},
    };
    for (const Case& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(CVxXML::GetAttributeValue(c.name, c.attributes, value), c.found) << c.attributes;
        EXPECT_EQ(value, c.value) << c.attributes;
    }
}

TEST(VxXmlParse, ElementInsideOneOfTheSameNameBreaksTheOuterElement) {
    OwnCRyXml xml;
    // A start tag is matched with the first closing tag of the same name, so an element nested
    // inside another of the same name cannot be represented.
    ASSERT_TRUE(xml.Parse("<?xml version=\"1.0\"?><a><a>x</a></a><b>after</b>"));
    // The first "</a>" ends the outer element; its inner text "<a>x" has no closing tag, and the
    // stray "</a>" then ends the top level.
    ASSERT_EQ(xml.Root().Children().size(), 1u);
    const CVxNode& a = xml.Root().Children().front();
    EXPECT_EQ(a.Name(), "a");
    EXPECT_TRUE(a.Children().empty());
    std::string value;
    // Reading stops at the stray closing tag, so the later element b is never read; Parse still
    // reports success.
    EXPECT_EQ(xml.Root().FindChild("b", 0, value), nullptr);
}

TEST(VxXmlParse, ParseAppendsToExistingChildren) {
    OwnCRyXml xml;
    xml.Root().AddChild("old", "", "");
    // Parse adds to the existing children rather than clearing them, but the parsed declaration's
    // attributes replace the root's.
    ASSERT_TRUE(xml.Parse("<?xml version=\"2.0\"?><new/>"));
    ASSERT_EQ(xml.Root().Children().size(), 2u);
    EXPECT_EQ(xml.Root().Children().front().Name(), "old");
    EXPECT_EQ(xml.Root().Children().back().Name(), "new");
    EXPECT_EQ(xml.Root().Attributes(), " version=\"2.0\"");
}

TEST(VxXmlParse, MarkupWithoutClosingTagRoundTrips) {
    OwnCRyXml xml;
    // The comment becomes an element named "!--" and is written back in its original form, without
    // a closing tag.
    ASSERT_TRUE(xml.Parse("<?xml version=\"1.0\"?><!-- note --><a>x</a>"));
    ASSERT_EQ(xml.Root().Children().size(), 2u);
    EXPECT_EQ(xml.Root().Children().front().Name(), "!--");
    std::string out;
    xml.Write(out);
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>\n\t<!-- note -->\n\t<a>x</a>");
}

std::string DistinctNesting(int depth) {
    // Nests depth elements with distinct names around the text x, so the same-name limitation
    // plays no part; a depth of 3 gives <e0><e1><e2>x</e2></e1></e0>.
    std::string text = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        text += "<e" + std::to_string(i) + ">";
    text += "x";
    for (int i = depth - 1; i >= 0; --i)
        text += "</e" + std::to_string(i) + ">";
    return text;
}

TEST(VxXmlParse, NestingUpToTheLimitParses) {
    OwnCRyXml xml;
    // Exactly kMaxDepth levels are accepted; the walk below counts them by following first
    // children downward.
    ASSERT_TRUE(xml.Parse(DistinctNesting(CVxXML::kMaxDepth)));
    const CVxNode* node = &xml.Root();
    int depth = 0;
    while (!node->Children().empty()) {
        node = &node->Children().front();
        ++depth;
    }
    EXPECT_EQ(depth, CVxXML::kMaxDepth);
    EXPECT_EQ(node->Value(), "x");
}

struct MalformedCase {
    const char* name;
    std::string text;
    bool result;
    std::size_t topLevel;  // children of the root afterwards
};
// Lets gtest name a failing case by its label instead of printing its text, which may hold control
// bytes or hundreds of thousands of characters.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class VxXmlMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(VxXmlMalformed, FailsCleanly) {
    const MalformedCase& c = GetParam();
    OwnCRyXml xml;
    // A child added beforehand must survive every case, showing that parsing leaves existing
    // children in place whatever the outcome.
    xml.Root().AddChild("kept", "", "");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(xml.Parse(c.text), c.result);
    // A twenty-second ceiling catches parsing that runs away on very long or deeply nested input.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(xml.Root().Children().size(), 1 + c.topLevel);
    EXPECT_EQ(xml.Root().Children().front().Name(), "kept");
    if (!c.result) {
        // After a refused input, the root's attributes are expected to be exactly this text, with
        // no leading blank, so no part of the rejected declaration has been taken over.
        EXPECT_EQ(xml.Root().Attributes(), "version=\"1.0\" encoding=\"UTF-8\"");
    }
    std::string out;
    xml.Write(out);
    // Whatever the outcome, the tree must still write out starting with a declaration.
    EXPECT_EQ(out.rfind("<?xml", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VxXmlMalformed,
    testing::Values(MalformedCase{"Empty", "", false, 0},
                    MalformedCase{"NoDeclaration", "<a>x</a>", false, 0},
                    MalformedCase{"DeclarationNotClosed", "<?xml version=\"1.0\"<a/>", false, 0},
                    MalformedCase{"EndBeforeStartOnly", "?><?xml <a/>", false, 0},
                    // A "?>" before the declaration no longer runs it backwards.
                    MalformedCase{"EndBeforeStartThenDeclaration", "?><?xml version=\"1.0\"?><a/>", true, 1},
                    MalformedCase{"TruncatedInStartTag", "<?xml?><a x=\"1\"", true, 0},
                    MalformedCase{"TruncatedAfterLess", "<?xml?><", true, 0},
                    MalformedCase{"Unclosed", "<?xml?><a><b>x</b>", true, 0},
                    MalformedCase{"UnclosedChild", "<?xml?><a><b>x</a><c/>", true, 2},
                    MalformedCase{"EmptyTag", "<?xml?><>x</>", true, 0},
                    MalformedCase{"StrayClosingTag", "<?xml?></a><b/>", true, 0},
                    MalformedCase{"StartTagRunsIntoClosingTag", "<?xml?><a </a><b/>", true, 0},
                    MalformedCase{"BangWithoutEnd", "<?xml?><!DOCTYPE", true, 0},
                    MalformedCase{"Garbage", std::string("<?xml?>\0\xff<<<>>>//>/<a<b<c>>>\x01", 29), true,
                                  1},
                    MalformedCase{"SameNameHundredThousandDeep",
                                  "<?xml?>" + std::string(100000, 'x') +
                                      [] {
                                          // A hundred thousand unclosed start tags of the same
                                          // name, following as many plain letters. The case
                                          // expects success, no new top-level element and a finish
                                          // within the time limit.
                                          std::string s;
                                          for (int i = 0; i < 100000; ++i)
                                              s += "<a>";
                                          return s;
                                      }(),
                                  true, 0},
                    // Deeper than the limit: refused, the tree left as it was.
                    MalformedCase{"NestedOneTooDeep", DistinctNesting(CVxXML::kMaxDepth + 1), false, 0},
                    MalformedCase{"NestedTenThousandDeep", DistinctNesting(10000), false, 0}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(VxXmlParse, ManySiblingsStayFast) {
    // Twelve thousand self-closing siblings under one element; the five-second bound checks that
    // adding each sibling does not get slower as their number grows.
    std::string text = "<?xml version=\"1.0\"?><r>";
    for (int i = 0; i < 12000; ++i)
        text += "<i v=\"" + std::to_string(i) + "\"/>";
    text += "</r>";
    OwnCRyXml xml;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(xml.Parse(text));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    std::string value;
    const CVxNode* r = xml.Root().FindChild("r", 0, value);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Children().size(), 12000u);
}

// Token soup from the pieces the parser looks for: whatever it is given, it must end without
// reading outside the text, and what it accepted must be written and read again.
TEST(VxXmlParse, RandomTokenSoupParsesAndWritesSafely) {
    // Fragments of tags, closing tags, comment and declaration markers, entities, quotes and
    // layout characters, which are joined at random.
    const std::string_view pieces[] = {"<",    ">",   "/>", "</",    "<a", "</a>", "<b x=\"1\">", "</b>",
                                       "<!--", "-->", "?>", "<?xml", " ",  "\n",   "\t",          "&amp;",
                                       "&",    "\"",  "'",  "a",     "b",  "!"};
    // A fixed seed and a linear congruential step keep every run on the same inputs, so any
    // failure reproduces. The low eight bits are dropped because the low bits of such a generator
    // repeat with short periods.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        // Every other round starts with a valid declaration, so that many inputs get past the
        // declaration check; the rounds without one still get one whenever the "<?xml" piece is
        // drawn.
        std::string text = round % 2 == 0 ? "<?xml version=\"1.0\"?>" : "";
        // Each round uses between zero and fifty-nine pieces.
        const std::uint32_t count = next() % 60;
        for (std::uint32_t i = 0; i < count; ++i)
            text += pieces[next() % std::size(pieces)];
        OwnCRyXml xml;
        // Only inputs that were accepted go further: their written form must parse again.
        if (!xml.Parse(text)) continue;
        std::string written;
        xml.Write(written);
        OwnCRyXml again;
        EXPECT_TRUE(again.Parse(written)) << text;
    }
}

}  // namespace
}  // namespace wendra
