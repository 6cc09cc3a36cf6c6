/*
 * Posts get-my-profile requests to one reference server shared by the suite and checks the XML
 * answers. ProfileRequest wraps caller-given attributes and service elements in a request root.
 * Ask sends the request, checks for status 200 and a text/xml type, parses the body into the
 * caller's pugixml document and returns the response root. Services turns the authorization part
 * into a map from service name to URL. The tests cover which services an account or an anonymous
 * request gets, credential matching, error ids and messages, and URLs built from the Host header.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "support/RefServerProcess.h"

namespace wendra::test {
namespace {

// Three known services plus one unknown name, which the expected answers leave out.
const char* const kAllServices =
    "<service name=\"ticket_access\"/><service name=\"orva_download\"/><service name=\"password_forgotten\"/>"
    "<service name=\"no_such_service\"/>";

// Attributes go in raw, so an empty string gives an anonymous request; services defaults to all
// four names above.
std::string ProfileRequest(const std::string& attributes, const std::string& services = kAllServices) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<get-my-profile-request application=\"Wendra\" "
           "applicationVersion=\"2026.4\" " +
           attributes + " version=\"1.0\">" + services + "</get-my-profile-request>";
}

class ProfileServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<RefServerProcess>(SharedDemoCatalogue()); }
    static void TearDownTestSuite() { server_.reset(); }

    // The answer's root after checking the HTTP side.
    static pugi::xml_node Ask(pugi::xml_document& document, const std::string& body) {
        const auto result = server_->Client()->Post("/getmyprofile", body, "text/xml");
        EXPECT_TRUE(result);
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in void
        // functions. A missing answer yields a null node whose attributes read as empty strings,
        // so later checks fail without crashing.
        if (!result) return {};
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/xml", 0), 0u);
        // Parses into the caller's document because the returned node points into it and is valid
        // only while that document lives.
        EXPECT_TRUE(document.load_string(result->body.c_str())) << result->body;
        return document.child("get-my-profile-response");
    }

    // name -> url of the listed services that are available.
    static std::map<std::string, std::string> Services(const pugi::xml_node& root) {
        std::map<std::string, std::string> services;
        for (const pugi::xml_node service : root.child("authorization").children("service")) {
            // Every listed service must be flagged available.
            EXPECT_STREQ(service.attribute("available").value(), "true");
            // A service without a value element of key url maps to an empty string, and a repeated
            // name keeps the last URL.
            services[service.attribute("name").value()] =
                service.find_child_by_attribute("value", "key", "url").text().get();
        }
        return services;
    }

    static std::unique_ptr<RefServerProcess> server_;
};

std::unique_ptr<RefServerProcess> ProfileServiceTest::server_;

TEST_F(ProfileServiceTest, AccountGetsTheRequestedServicesItMayUseWithTheirUrls) {
    pugi::xml_document document;
    const pugi::xml_node root =
        Ask(document, ProfileRequest("account=\"DEMO\" user=\"demo\" password=\"demo\""));
    EXPECT_STREQ(root.attribute("status").value(), "ok");
    // The URLs are expected under the address the test client used.
    const std::string base = server_->BaseUrl();
    const std::map<std::string, std::string> expected = {{"ticket_access", base + "/ticket"},
                                                         {"orva_download", base + "/updatedescription"},
                                                         {"password_forgotten", base + "/forgotpassword"}};
    EXPECT_EQ(Services(root), expected);
}

TEST_F(ProfileServiceTest, CompanyIdAndUserAreMatchedWithoutCaseButThePasswordExactly) {
    pugi::xml_document accepted;
    // Account and user here differ in case from the credentials of the first test and must still
    // be accepted. The password in another case must be refused.
    EXPECT_STREQ(Ask(accepted, ProfileRequest("account=\"demo\" user=\"DEMO\" password=\"demo\""))
                     .attribute("status")
                     .value(),
                 "ok");
    pugi::xml_document refused;
    EXPECT_STREQ(Ask(refused, ProfileRequest("account=\"DEMO\" user=\"demo\" password=\"DEMO\""))
                     .attribute("status")
                     .value(),
                 "error");
}

TEST_F(ProfileServiceTest, OnlyRequestedServicesAreListed) {
    pugi::xml_document document;
    const pugi::xml_node root =
        Ask(document, ProfileRequest("account=\"DEMO\" user=\"demo\" password=\"demo\"",
                                     "<service name=\"ticket_access\"/>"));
    const std::map<std::string, std::string> services = Services(root);
    // Only ticket_access was asked for, so exactly one entry may come back.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services.begin()->first, "ticket_access");
}

TEST_F(ProfileServiceTest, AnonymousRequestGetsTicketAndForgotPasswordOnly) {
    pugi::xml_document document;
    // The request has no account, user or password, yet the answer must still say ok; it must
    // leave orva_download out.
    const pugi::xml_node root = Ask(document, ProfileRequest(""));
    EXPECT_STREQ(root.attribute("status").value(), "ok");
    const std::map<std::string, std::string> services = Services(root);
    EXPECT_EQ(services.size(), 2u);
    EXPECT_EQ(services.count("ticket_access"), 1u);
    EXPECT_EQ(services.count("password_forgotten"), 1u);
}

TEST_F(ProfileServiceTest, RefusalsCarryIdAndMessage) {
    struct Case {
        std::string body;
        int id;
        std::string message;
    } cases[] = {
        {ProfileRequest("account=\"DEMO\" user=\"demo\" password=\"wrong\""), 12,
         "unknown account or wrong password"},
        {ProfileRequest("account=\"NOBODY\" user=\"demo\" password=\"demo\""), 12,
         "unknown account or wrong password"},
        {ProfileRequest("account=\"DEMO\" password=\"demo\""), 11, "incomplete access data"},
        {"this is not XML", 10, "request not readable"},
        {"<?xml version=\"1.0\"?><something-else/>", 10, "request not readable"},
    };
    // The cases expect id 10 for text that will not parse or has another root, 11 for a missing
    // field (here the user) and 12 for bad credentials. None of these answers may carry an
    // authorization element.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        pugi::xml_document document;
        const pugi::xml_node root = Ask(document, c.body);
        EXPECT_STREQ(root.attribute("status").value(), "error");
        EXPECT_EQ(root.child("error").attribute("id").as_int(), c.id);
        EXPECT_EQ(std::string(root.child("error").attribute("message").value()), c.message);
        EXPECT_FALSE(root.child("authorization"));
    }
}

// The addresses follow the name under which the client reached the server.
TEST_F(ProfileServiceTest, UrlsFollowTheHostTheClientUsed) {
    auto client = server_->Client();
    // A Host header that differs from the real address; the URLs must use it instead of the
    // listening address.
    const httplib::Headers headers = {{"Host", "catalogue.example:8470"}};
    const auto result = client->Post("/getmyprofile", headers, ProfileRequest(""), "text/xml");
    ASSERT_TRUE(result);
    EXPECT_NE(result->body.find("<value key=\"url\">http://catalogue.example:8470/ticket</value>"),
              std::string::npos)
        << result->body;
}

}  // namespace
}  // namespace wendra::test
