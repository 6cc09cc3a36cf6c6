/*
 * Starts one reference server for the whole suite, on a copy of the demo catalogue that gains two
 * accounts, and checks its ticket endpoint end to end. Requests are built and signed by
 * TicketRequestDocument, enciphered and posted by PostTicketRequest or PostTicketBody, and the
 * deciphered answers are read with pugixml. A positive answer has status 0 and carries a ticket of
 * 32 uppercase hex digits with an href under the server's base. A refusal still comes with HTTP
 * 200, as status 1 with a logref for its cause. Only an unusable key or vector in the query gets
 * HTTP 400.
 */
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>

#include "refserver/TicketExchange.h"
#include "support/RefServerProcess.h"

namespace wendra::test {
namespace {

// The demo catalogue's settings with two more accounts: one that may use the ticket service only,
// and one whose names need escaping in XML.
const char* const kExtraAccounts =
    "  <account id=\"LIMITED\" user=\"clerk\" password=\"pw\"><allow service=\"ticket_access\"/></account>\n"
    "  <account id=\"A&amp;B\" user=\"x&lt;y\" password=\"p&quot;w&amp;\">"
    "<allow service=\"ticket_access\"/><allow service=\"orva_download\"/></account>\n"
    "</catalogue>";

class TicketServiceTest : public ::testing::Test {
protected:
    // The directory and the server are static, so they live for the whole suite. The catalogue is
    // copied and edited before the server process is started on that copy.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>("wendra-ticket-catalogue");
        const std::filesystem::path catalogue = CopyCatalogueSettings(*dir_ / "catalogue");
        std::string settings = ReadFileBytes(catalogue / "catalogue.xml");
        // Replaces the first closing tag with kExtraAccounts, which ends with its own closing tag,
        // so the accounts land inside the catalogue element. Without that tag, find gives npos and
        // replace throws std::out_of_range.
        settings.replace(settings.find("</catalogue>"), std::string("</catalogue>").size(), kExtraAccounts);
        WriteFileBytes(catalogue / "catalogue.xml", settings);
        server_ = std::make_unique<RefServerProcess>(catalogue);
    }
    // The server goes first, so its process is gone before the directory that holds its catalogue
    // is deleted.
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }

    // Each call takes a fresh client and posts with the default vector and key id "1".
    static TicketAnswer Request(const TicketFields& fields) {
        auto client = server_->Client();
        return PostTicketRequest(*client, TicketRequestDocument(fields));
    }

    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<RefServerProcess> server_;
};

std::unique_ptr<TempDir> TicketServiceTest::dir_;
std::unique_ptr<RefServerProcess> TicketServiceTest::server_;

TEST_F(TicketServiceTest, SignedRequestWithAccessDataGetsATicketForTheService) {
    const TicketAnswer answer = Request(TicketFields{});
    ASSERT_EQ(answer.httpStatus, 200);
    // The raw body is whole Blowfish blocks of 8 bytes.
    EXPECT_EQ(answer.body.size() % 8, 0u);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(answer.document.c_str())) << answer.document;
    const pugi::xml_node ticket = document.child("ticket-response").child("ticket");
    EXPECT_STREQ(document.child("ticket-response").attribute("status").value(), "0");
    EXPECT_EQ(std::string(ticket.attribute("href").value()), server_->BaseUrl() + "/updatedescription");
    const std::string text = ticket.text().get();
    EXPECT_EQ(text.size(), 32u);
    // find_first_not_of over the uppercase digit set gives npos only when all 32 characters are
    // uppercase hex.
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The answer begins with the declaration the client's reader requires.
    EXPECT_EQ(answer.document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // Every ticket is a fresh random one.
    EXPECT_NE(TicketOf(Request(TicketFields{})), text);
}

TEST_F(TicketServiceTest, AnswerIsEncipheredWithTheReversedVector) {
    auto client = server_->Client();
    // A vector whose reverse differs; deciphering with it as given must not give the document.
    const TicketAnswer answer =
        PostTicketRequest(*client, TicketRequestDocument(TicketFields{}), "0011223344556677");
    ASSERT_EQ(answer.httpStatus, 200);
    // PostTicketRequest deciphers with the reversed vector, so finding the response element shows
    // the server enciphered under that reversed vector and not under the one it was sent.
    EXPECT_NE(answer.document.find("<ticket-response status=\"0\">"), std::string::npos) << answer.document;
}

TEST_F(TicketServiceTest, AnonymousTicketOnlyForTheForgotPasswordService) {
    // Without auth, only password_forgotten gets a ticket, and its href leads to /forgotpassword
    // instead of /updatedescription.
    TicketFields forgot;
    forgot.withAuth = false;
    forgot.service = "password_forgotten";
    const TicketAnswer positive = Request(forgot);
    EXPECT_FALSE(TicketOf(positive).empty()) << positive.document;
    EXPECT_NE(positive.document.find("href=\"" + server_->BaseUrl() + "/forgotpassword\""),
              std::string::npos);

    TicketFields download;
    download.withAuth = false;
    // The same anonymous request for the default orva_download service is refused with logref 17.
    EXPECT_NE(Request(download).document.find("logref=\"17\""), std::string::npos);
}

// kExtraAccounts stores these values entity-escaped (&amp;, &lt;, &quot;), so a ticket shows the
// server matched the request against the unescaped values.
TEST_F(TicketServiceTest, EscapedAccessDataAreReadUnescaped) {
    TicketFields fields;
    fields.account = "A&B";
    fields.user = "x<y";
    fields.password = "p\"w&";
    EXPECT_FALSE(TicketOf(Request(fields)).empty());
}

TEST_F(TicketServiceTest, NegativeAnswersCarryTheirLogref) {
    struct Case {
        const char* what;
        TicketFields fields;
        int logref;
    };
    TicketFields badSignature;
    // Well-formed, 32 hex digits, but not the signature of these fields.
    badSignature.signature = "00112233445566778899AABBCCDDEEFF";
    TicketFields tamperedDate;  // signed over another date than the one sent
    tamperedDate.signature = OpensslSignature("orva_download2026-05-0512:34:561777898096Wendra2026.40");
    TicketFields otherKey;
    // A key id the server does not accept gets logref 12, set apart from 13 for a wrong signature
    // under a known key.
    otherKey.signatureKeyId = "2";
    TicketFields wrongPassword;
    wrongPassword.password = "nope";
    TicketFields unknownService;
    unknownService.service = "no_such_service";
    TicketFields ticketService;
    // ticket_access is allowed to both extra accounts, yet asking for it as a service gets logref
    // 15, the same as an unknown service.
    ticketService.service = "ticket_access";
    TicketFields notAllowed;
    // LIMITED may use ticket_access only, so its request for the default orva_download gets logref
    // 16.
    notAllowed.account = "LIMITED";
    notAllowed.user = "clerk";
    notAllowed.password = "pw";
    TicketFields incompleteAuth;
    // An empty user with a password still present counts like a wrong password (logref 14).
    incompleteAuth.user = "";
    const Case cases[] = {
        {"bad signature", badSignature, 13},
        {"tampered date", tamperedDate, 13},
        {"other key", otherKey, 12},
        {"wrong password", wrongPassword, 14},
        {"incomplete auth", incompleteAuth, 14},
        {"unknown service", unknownService, 15},
        {"ticket service", ticketService, 15},
        {"not allowed", notAllowed, 16},
    };
    // Every refusal is an HTTP 200 whose document has status 1, the expected logref and no ticket
    // element.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TicketAnswer answer = Request(c.fields);
        ASSERT_EQ(answer.httpStatus, 200);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(answer.document.c_str())) << answer.document;
        const pugi::xml_node response = document.child("ticket-response");
        EXPECT_STREQ(response.attribute("status").value(), "1");
        EXPECT_EQ(response.attribute("logref").as_int(), c.logref);
        EXPECT_FALSE(response.child("ticket"));
    }
}

// 13 bytes are not whole blocks; 64 bytes are 8 whole blocks but decipher into no document; the
// third is a well-formed document with another root. All three get logref 11.
TEST_F(TicketServiceTest, UnreadableBodiesGetLogref11) {
    auto client = server_->Client();
    // Not whole blocks, whole blocks that decipher into no document, and a document of another kind.
    const TicketAnswer answers[] = {
        PostTicketBody(*client, std::string(13, 'x')),
        PostTicketBody(*client, std::string(64, 'x')),
        PostTicketRequest(*client, "<?xml version=\"1.0\"?><not-a-ticket-request/>"),
    };
    for (const TicketAnswer& answer : answers) {
        ASSERT_EQ(answer.httpStatus, 200);
        EXPECT_NE(answer.document.find("<ticket-response status=\"1\" logref=\"11\""), std::string::npos)
            << answer.document;
    }
}

// Key id "2" gets 400 here, while inside a request document signatureKeyId "2" gets logref 12. A
// 4-digit vector, a vector with the non-hex 'G' and a missing key also give 400. The 16-byte body
// is 2 whole blocks, so the body is not what is refused.
TEST_F(TicketServiceTest, UnusableKeyOrVectorIsABadRequest) {
    auto client = server_->Client();
    for (const char* target : {"/ticket?key=2&iv=0123456789ABCDEF", "/ticket?key=1&iv=0123",
                               "/ticket?key=1&iv=0123456789ABCDEG", "/ticket?iv=0123456789ABCDEF"}) {
        SCOPED_TRACE(target);
        const auto result = client->Post(target, std::string(16, 'x'), "application/octet-stream");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
}

}  // namespace
}  // namespace wendra::test
