/*
 * Tests CHtmlFormPage, which parses URL-encoded form bodies, builds an HTML page that posts a
 * request's form fields to the request's URL, and writes that page to a file readable only by its
 * owner. The helpers Unescape, Between, HiddenFields and Attribute read the built page back the
 * way a browser would. Each test can therefore compare the decoded action, charset and
 * hidden-field values with what the request held, instead of matching escaped markup. Write is
 * checked for distinct names, mode 0600 under a zero umask, a missing directory, and refusal of
 * any address that is neither http nor https.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/HtmlFormPage.h"
#include "support/TempDir.h"
#include "util/UrlEncoding.h"

namespace wendra::frontend {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<CHtmlFormPage::Field>;

// What a browser reads from an attribute value written by the page: the references undone.
std::string Unescape(std::string text) {
    // A single left-to-right pass: replaced text is never scanned again, so "&amp;lt;" yields
    // "&lt;" and not "<", which is how a browser resolves it.
    const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""}, {"&#39;", "'"},
        {"&#13;", "\r"}, {"&#10;", "\n"}, {"&#9;", "\t"},   {"&amp;", "&"},
    };
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : references) {
            // compare stops at the end of text, so a reference cut short by the end simply fails
            // to match.
            if (text.compare(i, std::strlen(from), from) == 0) {
                result += to;
                i += std::strlen(from);
                replaced = true;
                break;
            }
        }
        // An '&' that starts no listed reference is copied as it is.
        if (!replaced) result += text[i++];
    }
    return result;
}

// The text between `before` and the next `after`, from `from` on; npos in `from` when missing.
std::string Between(const std::string& page, std::size_t& from, const std::string& before,
                    const std::string& after) {
    const std::size_t begin = page.find(before, from);
    if (begin == std::string::npos) {
        from = std::string::npos;
        return {};
    }
    // When `after` is missing, the substr length wraps to a huge value and substr clamps it, so
    // the rest of the page is returned while `from` becomes npos.
    const std::size_t end = page.find(after, begin + before.size());
    // `from` moves past the closing text, so the next call starts after this element.
    from = end == std::string::npos ? end : end + after.size();
    return page.substr(begin + before.size(), end - begin - before.size());
}

// Every <input type="hidden" name="…" value="…"> of the page, as a browser reads it.
Fields HiddenFields(const std::string& page) {
    Fields fields;
    // Each pass reads one name/value pair; a page without hidden inputs leaves the vector empty.
    for (std::size_t at = 0; at != std::string::npos && at < page.size();) {
        const std::string name = Between(page, at, "<input type=\"hidden\" name=\"", "\"");
        if (at == std::string::npos) break;
        // Expects value to be the last attribute of the input, closed by `">`; escaped quotes
        // inside it cannot end the match early.
        const std::string value = Between(page, at, "value=\"", "\">");
        fields.emplace_back(Unescape(name), Unescape(value));
    }
    return fields;
}

// An attribute of the first element of that name, as a browser reads it.
std::string Attribute(const std::string& page, const std::string& element, const std::string& name) {
    // The trailing space keeps "<form" from matching a longer tag name that begins with the same
    // letters.
    const std::size_t tag = page.find("<" + element + " ");
    if (tag == std::string::npos) return "<none>";
    // Only the opening tag up to its first '>' is searched, so attributes of later elements are
    // never picked up.
    const std::string text = page.substr(tag, page.find('>', tag) - tag);
    std::size_t at = 0;
    // The leading space makes " charset=\"" miss "accept-charset=\"", whose "charset" follows a
    // '-'.
    const std::string value = Between(text, at, " " + name + "=\"", "\"");
    return at == std::string::npos ? "<none>" : Unescape(value);
}

TEST(HtmlFormPage, ParseForm) {
    // '+' becomes a space and escapes are decoded only after splitting on '&' and '=', so "%3D%26"
    // gives "=&" inside the value; a name without '=' gets an empty value, empty pieces between
    // "&&" give no field, names are decoded too, and broken escapes stay verbatim.
    const struct {
        const char* body;
        Fields fields;
    } cases[] = {
        {"", {}},
        {"content=a+b%3D%26c", {{"content", "a b=&c"}}},
        {"a=1&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
        {"x=%zz%4", {{"x", "%zz%4"}}},  // malformed escapes stay
        {"&&k%2B=v%0D%0A", {{"k+", "v\r\n"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHtmlFormPage::ParseForm(c.body), c.fields) << c.body;
}

TEST(HtmlFormPage, PostsTheExactInvocationToTheAddress) {
    // An invocation as the forgot-password request builds it: CR LF inside, quotes and markup.
    const std::string invocation =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmlinvocation\r\nxmlns:xsi=\"http://www.w3.org/2001/"
        "XMLSchema-instance\"\r\nxsi:noNamespaceSchemaLocation=\"x.xsd\">\r\n<authenticationData "
        "account=\"\" "
        "user=\"\" password=\"\" ticket=\"T&amp;'1\"></authenticationData><vintor language=\"fr\">Ä</vintor>"
        "</xmlinvocation>";
    // The invocation carries CR LF, quotes, apostrophes, an already escaped "&amp;" and non-ASCII
    // text; all of it must come back byte for byte from the hidden field.
    CHtmlDialogRequest request;
    // The '&' and quotes of the URL must survive escaping in the action attribute.
    request.url = "https://example.test/forgot?a=1&b=\"2\"";
    request.postData = "content=" + UrlEncodeForm(invocation);
    request.title = "Passwort <vergessen>";

    const std::string page = CHtmlFormPage::Build(request);
    EXPECT_EQ(Attribute(page, "form", "action"), request.url);
    EXPECT_EQ(Attribute(page, "form", "method"), "post");
    EXPECT_EQ(Attribute(page, "form", "enctype"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Attribute(page, "form", "accept-charset"), "UTF-8");
    EXPECT_EQ(Attribute(page, "meta", "charset"), "UTF-8");
    // The page escapes "&amp;" once more, so one Unescape returns the literal "&amp;" of the
    // invocation.
    EXPECT_EQ(HiddenFields(page), (Fields{{"content", invocation}}));
    // Line ends inside values are references, which the parser does not normalise.
    EXPECT_EQ(page.find("\r"), std::string::npos);
    // The page submits itself on load, so nobody has to press a button.
    EXPECT_NE(page.find("document.forms[0].submit()"), std::string::npos);
    // The title is escaped like any other text, so its angle brackets show as characters.
    EXPECT_NE(page.find("<title>Passwort &lt;vergessen&gt;</title>"), std::string::npos);
}

TEST(HtmlFormPage, BytesThatAreNoUtf8AreDeclaredAsWindows1252) {
    CHtmlDialogRequest request;
    request.url = "http://127.0.0.1/f";
    request.postData = "content=%C4%3Cx%3E";  // "Ä<x>" in windows-1252
    const std::string page = CHtmlFormPage::Build(request);
    // The decoded byte 0xC4 is not valid UTF-8 on its own, so the page declares windows-1252 both
    // for reading and for posting the form back.
    EXPECT_EQ(Attribute(page, "meta", "charset"), "windows-1252");
    EXPECT_EQ(Attribute(page, "form", "accept-charset"), "windows-1252");
    // The raw byte goes into the hidden field unchanged; only the markup characters are escaped.
    EXPECT_EQ(HiddenFields(page), (Fields{{"content", "\xC4<x>"}}));
}

TEST(HtmlFormPage, WrittenForTheUserOnly) {
    test::TempDir dir;
    CHtmlDialogRequest request;
    request.url = "http://127.0.0.1/f";
    request.postData = "content=secret-ticket";
    std::filesystem::path first;
    std::filesystem::path second;
    std::string error;
    ::mode_t previous = ::umask(0);  // even a permissive umask gives no access to others
    // Two writes with the same request into one directory must not overwrite each other.
    const bool wroteFirst = CHtmlFormPage::Write(request, dir.path(), first, error);
    const bool wroteSecond = CHtmlFormPage::Write(request, dir.path(), second, error);
    ::umask(previous);
    // The umask was restored before these asserts, so a failing one cannot leave umask 0 behind
    // for later tests.
    ASSERT_TRUE(wroteFirst) << error;
    ASSERT_TRUE(wroteSecond) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), dir.path());
    EXPECT_EQ(first.extension(), ".html");
    for (const auto& path : {first, second}) {
        struct stat status {};
        // lstat does not follow links, so S_ISREG fails if the path were a symbolic link.
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(test::ReadFileBytes(path), CHtmlFormPage::Build(request));
    }

    std::filesystem::path none;
    // A directory that does not exist makes Write fail, name the path in the error and leave the
    // output path empty.
    EXPECT_FALSE(CHtmlFormPage::Write(request, dir / "missing", none, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_TRUE(none.empty());
}

TEST(HtmlFormPage, OnlyHttpAndHttpsAddressesArePosted) {
    // The scheme is compared without regard to case but must be followed by "://"; a leading
    // space, a tab inside the scheme, a relative path and an empty string are all refused.
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"http://127.0.0.1:1/forgot", true},
        {"https://host/forgot?x=1", true},
        {"HTTPS://HOST/", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)//http://x", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"file:///etc/passwd", false},
        {" http://host/", false},
        {"java\tscript:alert(1)", false},
        {"http:host", false},
        {"/relative/path", false},
        {"", false},
    };
    // All cases share one directory, so the final count of three files equals the number of web
    // addresses and shows that refused requests write nothing.
    test::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(CHtmlFormPage::IsWebAddress(c.url), c.web) << c.url;
        CHtmlDialogRequest request;
        request.url = c.url;
        request.postData = "content=x";
        fs::path written;
        std::string error;
        // Write applies the same test as IsWebAddress and fails before creating a file.
        EXPECT_EQ(CHtmlFormPage::Write(request, dir.path(), written, error), c.web) << c.url;
        if (!c.web) {
            EXPECT_NE(error.find("neither http nor https"), std::string::npos) << error;
            EXPECT_TRUE(written.empty());
        }
    }
    // Only the pages with a web address were written.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace wendra::frontend
