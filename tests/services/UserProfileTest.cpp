// The profile: the request document, the answer's acceptance rules, the exchange on the wire and
// the look-ups of service URLs, values and availability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/UserProfile.h"
#include "support/FaultServer.h"
#include "support/LoopbackPort.h"
#include "support/ScopedEnv.h"

namespace wendra {
namespace {

// The one answer shared by the look-up tests. Its services cover a url beside another value, a
// service with no url value, an empty url and a name containing an apostrophe, and it also carries
// an account version.
const char* const kAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<get-my-profile-response status="ok">
  <authorization>
    <service name="ticket_access" available="true"><value key="url">https://tickets/t</value></service>
    <service name="orva_download" available="true">
      <value key="other">x</value><value key="url">https://updates/u</value></service>
    <service name="no_url" available="true"><value key="other">x</value></service>
    <service name="empty_url" available="true"><value key="url"></value></service>
    <service name="o'brien" available="true"><value key="url">https://quoted/q</value></service>
  </authorization>
  <account><version>2026.5</version></account>
</get-my-profile-response>)";

// One look-up case: the service name asked for, what GetServiceUrl must return, and the url
// expected afterwards. "untouched" means the output string must be left as it was.
struct UrlCase {
    const char* service;
    bool found;
    const char* url;
};

class ServiceUrl : public ::testing::TestWithParam<UrlCase> {};

// The output is seeded with "untouched" so that a failed look-up can be shown to leave it
// unwritten, while a found service overwrites it, even with an empty string.
TEST_P(ServiceUrl, Table) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    std::string url = "untouched";
    EXPECT_EQ(profile.GetServiceUrl(GetParam().service, url), GetParam().found);
    EXPECT_EQ(url, GetParam().url);
}

// orva_download has its url after another value, so the look-up must pick the value keyed url
// rather than the first one. empty_url is found yet empty, which is distinct from no_url. The last
// name looks like a path predicate but must match no service, so names are compared as plain text
// and an apostrophe in o'brien still matches.
INSTANTIATE_TEST_SUITE_P(Table, ServiceUrl,
                         ::testing::Values(UrlCase{"ticket_access", true, "https://tickets/t"},
                                           UrlCase{"orva_download", true, "https://updates/u"},
                                           UrlCase{"no_url", false, "untouched"},
                                           UrlCase{"empty_url", true, ""},
                                           UrlCase{"unknown", false, "untouched"},
                                           UrlCase{"o'brien", true, "https://quoted/q"},
                                           UrlCase{"x' or @name='ticket_access", false, "untouched"}));

// Paths are taken relative to the root element, so "account/version" reaches <account><version>
// under the response element. Predicates and trailing attributes such as @available also work.
TEST(UserProfile, ValuesByPathFromTheRoot) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    std::string text = "untouched";
    EXPECT_TRUE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "2026.5");
    EXPECT_TRUE(profile.GetValue("authorization/service[@name='ticket_access']/@available", text));
    EXPECT_EQ(text, "true");
    // This reset lets the two failing look-ups below prove that neither a missing node nor a
    // malformed path writes to the output.
    text = "untouched";
    EXPECT_FALSE(profile.GetValue("account/missing", text));
    EXPECT_FALSE(profile.GetValue("not a [valid path", text));
    EXPECT_EQ(text, "untouched");
}

// Before any LoadDocument, IsLoaded is false and every look-up fails without touching its output.
TEST(UserProfile, NothingBeforeAProfileIsLoaded) {
    CUserProfile profile;
    EXPECT_FALSE(profile.IsLoaded());
    std::string text = "untouched";
    EXPECT_FALSE(profile.GetServiceUrl("ticket_access", text));
    EXPECT_FALSE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "untouched");
}

// A second load replaces the first document rather than merging with it. The version becomes 3,
// and ticket_access, which exists only in kAnswer, is no longer found.
TEST(UserProfile, ALaterAnswerReplacesTheDocument) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    ASSERT_TRUE(profile.LoadDocument("<p><account><version>3</version></account></p>"));
    std::string text;
    EXPECT_TRUE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "3");
    EXPECT_FALSE(profile.GetServiceUrl("ticket_access", text));
}

// ---- the request document ----

struct RequestCase {
    // Used only to name the generated test.
    const char* name;
    const char* account;
    const char* user;
    const char* password;
    const char* application;
    const char* version;
    const char* attributes;  // what the root carries before version and xmlns
};

class ProfileRequest : public ::testing::TestWithParam<RequestCase> {};

// The expected text fixes the attribute order: application, applicationVersion, account, user,
// password, then always version and xmlns. Empty values drop their attribute. A root with no
// children is self-closed as " />".
TEST_P(ProfileRequest, AttributesInOrderEmptyOnesLeftOut) {
    const RequestCase& c = GetParam();
    CXMLDOM document;
    ASSERT_TRUE(
        CUserProfile::BuildRequest(document, c.account, c.user, c.password, c.application, c.version));
    std::string xml;
    ASSERT_TRUE(document.GetXml(xml));
    EXPECT_EQ(
        xml,
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<get-my-profile-request") + c.attributes +
            " version=\"1.0\" "
            "xmlns=\"https://schemas.orva-parts.example/getmyprofile/getmyprofile-request-1.0.xsd\" />\n");
}

// In NoUser only user is dropped while password stays. Nothing leaves just version and xmlns. In
// Markup, & " and < are escaped but > is written as is.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRequest,
    ::testing::Values(
        RequestCase{"All", "ACME", "jo", "s3cret", "Wendra", "2.1",
                    " application=\"Wendra\" applicationVersion=\"2.1\" account=\"ACME\" user=\"jo\" "
                    "password=\"s3cret\""},
        RequestCase{
            "NoUser", "ACME", "", "s3cret", "Wendra", "2.1",
            " application=\"Wendra\" applicationVersion=\"2.1\" account=\"ACME\" password=\"s3cret\""},
        RequestCase{"Anonymous", "", "", "", "Wendra", "2.1",
                    " application=\"Wendra\" applicationVersion=\"2.1\""},
        RequestCase{"NoProgram", "ACME", "jo", "pw", "", "", " account=\"ACME\" user=\"jo\" password=\"pw\""},
        RequestCase{"Nothing", "", "", "", "", "", ""},
        RequestCase{"Markup", "A&B", "\"jo\"", "<pw>", "W", "1",
                    " application=\"W\" applicationVersion=\"1\" account=\"A&amp;B\" user=\"&quot;jo&quot;\" "
                    "password=\"&lt;pw>\""}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Each AddService appends a child in call order. Each child is tab-indented with an explicit
// closing tag, and the root then gets a closing tag too.
TEST(ProfileRequest, ServicesFollowInTheOrderAdded) {
    CXMLDOM document;
    ASSERT_TRUE(CUserProfile::BuildRequest(document, "ACME", "jo", "pw", "Wendra", "2.1"));
    for (const char* name : {"ticket_access", "orva_download", "password_forgotten"})
        ASSERT_TRUE(CUserProfile::AddService(document, name));
    std::string xml;
    ASSERT_TRUE(document.GetXml(xml));
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<get-my-profile-request application=\"Wendra\" applicationVersion=\"2.1\" account=\"ACME\" "
              "user=\"jo\" password=\"pw\" version=\"1.0\" "
              "xmlns=\"https://schemas.orva-parts.example/getmyprofile/getmyprofile-request-1.0.xsd\">\n"
              "\t<service name=\"ticket_access\"></service>\n"
              "\t<service name=\"orva_download\"></service>\n"
              "\t<service name=\"password_forgotten\"></service>\n"
              "</get-my-profile-request>\n");
}

// ---- the answer ----

struct AnswerCase {
    // accepted is ParseAnswer's return, and state, errorId and message are the outcome expected
    // right after it.
    const char* name;
    const char* answer;
    bool accepted;
    int state;
    int errorId;
    const char* message;
};

class ProfileAnswer : public ::testing::TestWithParam<AnswerCase> {};

// A stale outcome (transport failed, 629) is set first, so every case also proves that ParseAnswer
// overwrites all three outcome fields. The target holds a document only when the answer is
// accepted, and then it is the parsed answer itself.
TEST_P(ProfileAnswer, Table) {
    const AnswerCase& c = GetParam();
    CUserProfile profile;
    profile.SetOutcome(CUserProfile::kStateTransportFailed, 629, "stale");  // every parse starts afresh
    CXMLDOM target;
    EXPECT_EQ(profile.ParseAnswer(target, c.answer), c.accepted);
    EXPECT_EQ(profile.GetState(), c.state);
    EXPECT_EQ(profile.GetErrorId(), c.errorId);
    EXPECT_EQ(profile.GetMessage(), c.message);
    EXPECT_EQ(target.IsLoaded(), c.accepted);
    if (c.accepted) {
        std::string url;
        EXPECT_TRUE(target.GetNodeText(target.GetRoot(), "authorization/service/value", url));
        EXPECT_EQ(url, "http://t/");
    }
}

// Only status "ok" exactly is accepted, so "OK", an unknown status or no status is rejected with
// state 0 and no id. Status "error" gives state 3, and its id becomes 0 when it is not a number or
// does not fit, while the message is kept. Text that does not parse gives state 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileAnswer,
    ::testing::Values(
        AnswerCase{"Ok",
                   "<r status=\"ok\"><authorization><service name=\"ticket_access\" available=\"true\">"
                   "<value key=\"url\">http://t/</value></service></authorization></r>",
                   true, 0, 0, ""},
        AnswerCase{"OkInCapitals", "<r status=\"OK\"/>", false, 0, 0, ""},
        AnswerCase{"Refused", "<r status=\"error\"><error id=\"42\" message=\"blocked\"/></r>", false, 3, 42,
                   "blocked"},
        AnswerCase{"RefusedWithoutErrorElement", "<r status=\"error\"/>", false, 3, 0, ""},
        AnswerCase{"RefusedWithoutNumber", "<r status=\"error\"><error id=\"many\" message=\"m\"/></r>",
                   false, 3, 0, "m"},
        AnswerCase{"RefusedNumberTooLarge", "<r status=\"error\"><error id=\"99999999999\"/></r>", false, 3,
                   0, ""},
        AnswerCase{"OtherStatus", "<r status=\"pending\"/>", false, 0, 0, ""},
        AnswerCase{"NoStatus", "<r/>", false, 0, 0, ""},
        AnswerCase{"NotXml", "<html><body>Bad Gateway", false, 2, 0, ""},
        AnswerCase{"Empty", "", false, 2, 0, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The description is "profile error <state> (<id>) <message>", here 3, 42 and blocked.
TEST(ProfileAnswer, OutcomeIsDescribedWithStateIdAndMessage) {
    CUserProfile profile;
    CXMLDOM target;
    profile.ParseAnswer(target, "<r status=\"error\"><error id=\"42\" message=\"blocked\"/></r>");
    EXPECT_EQ(profile.DescribeOutcome(), "profile error 3 (42) blocked");
}

// ---- availability ----

TEST(UserProfile, AvailabilityIsTrueInAnyCaseOnly) {
    // With no document, every service reads as unavailable.
    CUserProfile profile;
    EXPECT_FALSE(profile.IsServiceAvailable("ticket_access"));
    ASSERT_TRUE(profile.LoadDocument(R"(<p><authorization>
        <service name="lower" available="true"/><service name="upper" available="TRUE"/>
        <service name="yes" available="yes"/><service name="none"/>
        <service name="it's" available="True"/></authorization></p>)"));
    // "true" counts in any letter case, including for a name with an apostrophe. "yes", a missing
    // attribute and an unknown service all give false.
    EXPECT_TRUE(profile.IsServiceAvailable("lower"));
    EXPECT_TRUE(profile.IsServiceAvailable("upper"));
    EXPECT_TRUE(profile.IsServiceAvailable("it's"));
    EXPECT_FALSE(profile.IsServiceAvailable("yes"));
    EXPECT_FALSE(profile.IsServiceAvailable("none"));
    EXPECT_FALSE(profile.IsServiceAvailable("missing"));
}

// ---- the exchange ----

class ProfileSend : public ::testing::Test {
protected:
    // libcurl would follow a proxy of the environment.
    test::ScopedEnv httpProxy_{"http_proxy", std::nullopt};
    // Each proxy variable is held at no value for the fixture's life, so requests go straight to
    // the loopback server.
    test::ScopedEnv allProxy_{"all_proxy", std::nullopt};
    test::ScopedEnv allProxyUpper_{"ALL_PROXY", std::nullopt};
    // A local HTTP server whose handlers are registered with On, and which records each request it
    // receives.
    test::FaultServer server_;
};

// Send must POST exactly the text GetXml produces, labelled text/xml, and hand back the response
// body in place of the old answer.
TEST_F(ProfileSend, PostsTheDocumentAsXml) {
    std::string body;
    std::string contentType;
    server_.On("/getmyprofile", [&](const httplib::Request& request, httplib::Response& response) {
        body = request.body;
        contentType = request.get_header_value("Content-Type");
        response.set_content("<r status=\"ok\"/>", "text/xml");
    });
    CXMLDOM document;
    ASSERT_TRUE(CUserProfile::BuildRequest(document, "ACME", "jo", "pw", "Wendra", "2.1"));
    ASSERT_TRUE(CUserProfile::AddService(document, "ticket_access"));
    std::string expected;
    ASSERT_TRUE(document.GetXml(expected));

    CUserProfile profile;
    // A stale refused outcome that a successful Send must reset to none, 0 and an empty message.
    profile.SetOutcome(CUserProfile::kStateRefused, 12, "stale");
    std::string answer = "stale";
    ASSERT_TRUE(profile.Send(document, server_.Url("/getmyprofile"), answer));
    EXPECT_EQ(answer, "<r status=\"ok\"/>");
    EXPECT_EQ(body, expected);
    EXPECT_EQ(contentType, "text/xml");
    EXPECT_EQ(server_.Requests().at(0).method, "POST");
    EXPECT_EQ(profile.GetState(), CUserProfile::kStateNone);
    EXPECT_EQ(profile.GetErrorId(), 0);
    EXPECT_EQ(profile.GetMessage(), "");
}

// Two ways the exchange fails. A port with no listener gives transport code 629 with the
// transport's message. A 200 reply with an empty body gives 1001 and no message.
TEST_F(ProfileSend, FailureRecordsTheTransportCode) {
    server_.On("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    // No server is started on this port, so connecting to it is expected to fail.
    const std::string port = std::to_string(test::PickFreeLoopbackPort());
    const std::string closed = "http://127.0.0.1:" + port + "/p";
    struct Case {
        std::string url;
        int code;
        std::string reason;  // the transport's words, naming the address it could not reach
    };
    for (const Case& c :
         {Case{closed, 629, "127.0.0.1 port " + port}, Case{server_.Url("/empty"), 1001, ""}}) {
        SCOPED_TRACE(c.url);
        CXMLDOM document;
        ASSERT_TRUE(CUserProfile::BuildRequest(document, "", "", "", "W", "1"));
        CUserProfile profile;
        std::string answer = "stale";
        EXPECT_FALSE(profile.Send(document, c.url, answer));
        // A failed Send clears the answer rather than leaving the caller's old text.
        EXPECT_EQ(answer, "");
        EXPECT_EQ(profile.GetState(), CUserProfile::kStateTransportFailed);
        EXPECT_EQ(profile.GetErrorId(), c.code);
        // State 1 here is kStateTransportFailed. Only the prefix is compared because the message
        // that follows comes from the transport and varies.
        const std::string prefix = "profile error 1 (" + std::to_string(c.code) + ") ";
        EXPECT_TRUE(profile.DescribeOutcome().starts_with(prefix)) << profile.DescribeOutcome();
        // Where no reason is expected, the message must be exactly empty. Otherwise it need only
        // contain the address.
        if (c.reason.empty())
            EXPECT_EQ(profile.GetMessage(), "");
        else
            EXPECT_NE(profile.GetMessage().find(c.reason), std::string::npos) << profile.GetMessage();
    }
}

}  // namespace
}  // namespace wendra
