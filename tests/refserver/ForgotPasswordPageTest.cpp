/*
 * Drives the reference server's forgot-password page. The page takes a form field named content
 * holding an XML invocation and answers with an HTML page that describes it. Invocation builds
 * that XML the way the client does, with CRLF line breaks and the ticket and language spliced in
 * unescaped. The tests form-encode it and send it through Post to one server shared by the suite,
 * fetching valid tickets first from the ticket service through the TicketExchange helpers. The
 * checks cover how the ticket and language are reported, how the raw request is echoed with HTML
 * escaping, the linked help page and icon, and refusal of unreadable requests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "refserver/TicketExchange.h"
#include "support/RefServerProcess.h"
#include "util/UrlEncoding.h"

namespace wendra::test {
namespace {

// The invocation as the client builds it.
std::string Invocation(const std::string& ticket, const std::string& language) {
    // Ticket and language are joined in raw, so callers can put entities or markup into the XML
    // attributes themselves.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmlinvocation\r\n"
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
           "xsi:noNamespaceSchemaLocation=\"http://schemas.wendra.example/tevlan/"
           "tevlan-forward-invocation-1.0.xsd\">\r\n"
           "<authenticationData account=\"\" user=\"\" password=\"\" ticket=\"" +
           ticket + "\"></authenticationData><vintor language=\"" + language +
           "\"></vintor><forward>forgotPassword</forward></xmlinvocation>";
}

class ForgotPasswordPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<RefServerProcess>(SharedDemoCatalogue()); }
    static void TearDownTestSuite() { server_.reset(); }

    // Sends the body unchanged with the form content type; callers must encode the form fields
    // themselves.
    static httplib::Result Post(const std::string& body) {
        return server_->Client()->Post("/forgotpassword", body, "application/x-www-form-urlencoded");
    }

    static std::unique_ptr<RefServerProcess> server_;
};

std::unique_ptr<RefServerProcess> ForgotPasswordPageTest::server_;

TEST_F(ForgotPasswordPageTest, ShowsTheDecodedInvocationWithAValidTicket) {
    // A ticket issued for the forgot-password service without auth data is the kind the page
    // reports as valid.
    TicketFields fields;
    fields.service = "password_forgotten";
    fields.withAuth = false;
    auto client = server_->Client();
    const std::string ticket = TicketOf(PostTicketRequest(*client, TicketRequestDocument(fields)));
    ASSERT_FALSE(ticket.empty());

    // The language must appear both in the html lang attribute and in its own span.
    const auto result = Post("content=" + UrlEncodeForm(Invocation(ticket, "en")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    const std::string& page = result->body;
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page.find("<span id=\"language\">en</span>"), std::string::npos);
    EXPECT_NE(page.find("<span id=\"forward\">forgotPassword</span>"), std::string::npos);
    EXPECT_NE(page.find("<span id=\"ticket\">valid</span>"), std::string::npos);
    // The invocation, decoded from the form and escaped for the page.
    EXPECT_NE(page.find("&lt;?xml version=&quot;1.0&quot; encoding=&quot;UTF-8&quot;?&gt;&lt;xmlinvocation"),
              std::string::npos)
        << page;
    // The ticket sent in the XML attribute must appear in the escaped echo between &quot; marks.
    EXPECT_NE(page.find("ticket=&quot;" + ticket + "&quot;&gt;&lt;/authenticationData&gt;"),
              std::string::npos);
}

TEST_F(ForgotPasswordPageTest, ShowsTheRequestAndWhatABrowserCanDoThere) {
    // The body as received, escaped but byte for byte, with its content type.
    const std::string body = "content=" + UrlEncodeForm(Invocation("ownage", "de")) + "&x=%3C";
    // UrlEncodeForm turns the invocation's own & characters into percent escapes. That leaves the
    // & before x as the only raw & in the body, and %3C must stay undecoded in the echo.
    const auto result = Post(body);
    ASSERT_TRUE(result);
    const std::string& page = result->body;
    EXPECT_NE(page.find("<span id=\"content-type\">application/x-www-form-urlencoded</span>"),
              std::string::npos);
    std::string escaped = body;
    // Replaces just that one & with &amp;, the only change HTML escaping makes to this body.
    escaped.replace(escaped.find("&x="), 1, "&amp;");
    EXPECT_NE(page.find("<pre id=\"body\">" + escaped + "</pre>"), std::string::npos) << page;
    // The printed byte count is body.size(), the length of the form as sent.
    EXPECT_NE(page.find("(" + std::to_string(body.size()) + " bytes)"), std::string::npos);
    EXPECT_NE(page.find("href=\"/forgotpassword/help\" target=\"_blank\""), std::string::npos);
    EXPECT_NE(page.find("<input id=\"note\""), std::string::npos);
    EXPECT_NE(page.find("window.external.Something()"), std::string::npos);
    EXPECT_NE(page.find("<link rel=\"icon\" href=\"/favicon.ico\">"), std::string::npos);

    auto client = server_->Client();
    // The help link targets a page served by the same server.
    const auto help = client->Get("/forgotpassword/help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->status, 200);
    EXPECT_NE(help->body.find("id=\"help-text\""), std::string::npos);

    // An icon file: one 16 x 16 image of 32 bits, with its colour rows and its mask.
    const auto icon = client->Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
    const std::string& bytes = icon->body;
    // A 6-byte icon header, one 16-byte directory entry, a 40-byte bitmap header, 16 x 16 pixels
    // of 4 bytes, and a 1-bit mask of 16 rows each padded to 4 bytes make 1150 bytes.
    ASSERT_EQ(bytes.size(), 6u + 16u + 40u + 16u * 16u * 4u + 16u * 4u);
    // Reserved zero, type 1 for an icon, and an image count of 1, each a little-endian 16-bit
    // value.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    // Byte 6 is the entry's width and byte 12 its bits per pixel. Byte 18 is the offset of the
    // image data, which starts right after the header and the single entry.
    EXPECT_EQ(bytes[6], 16);
    EXPECT_EQ(bytes[12], 32);
    EXPECT_EQ(static_cast<unsigned char>(bytes[18]), 6u + 16u);
}

TEST_F(ForgotPasswordPageTest, TicketsOfOtherServicesOrNoneAreNotValid) {
    TicketFields download;  // a real ticket, but for the download service
    auto client = server_->Client();
    const std::string downloadTicket = TicketOf(PostTicketRequest(*client, TicketRequestDocument(download)));
    ASSERT_FALSE(downloadTicket.empty());
    // Neither a ticket issued for another service nor an unknown string counts as valid.
    for (const std::string& ticket : {downloadTicket, std::string("ownage")}) {
        const auto result = Post("content=" + UrlEncodeForm(Invocation(ticket, "DE")));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_NE(result->body.find("<span id=\"ticket\">not valid</span>"), std::string::npos);
        // An upper-case language is reported in lower case.
        EXPECT_NE(result->body.find("<span id=\"language\">de</span>"), std::string::npos);
    }
}

TEST_F(ForgotPasswordPageTest, MarkupInTheInvocationIsShownNotRun) {
    // Ticket and language are written as entities so the XML stays well formed. Once parsed they
    // become a script tag and a quote-and-tag breakout, which the page must escape again.
    const auto result = Post(
        "content=" + UrlEncodeForm(Invocation("&lt;script&gt;alert(1)&lt;/script&gt;", "en&quot;&gt;&lt;b")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body.find("<script>"), std::string::npos);
    EXPECT_NE(result->body.find("<span id=\"language\">en&quot;&gt;&lt;b</span>"), std::string::npos);
    // The first "<b" in the page must be the one opening <body>, so the injected tag was not
    // written as markup before it.
    EXPECT_EQ(result->body.find("<b"), result->body.find("<body>"));
}

TEST_F(ForgotPasswordPageTest, RequestsWithoutAReadableInvocationAreRefused) {
    // A form without content, content that is not XML, and an empty body must all give 400.
    for (const std::string& body :
         {std::string("other=1"), "content=" + UrlEncodeForm("not xml"), std::string()}) {
        SCOPED_TRACE(body);
        const auto result = Post(body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
}

}  // namespace
}  // namespace wendra::test
