// The controller's service requests against loopback services: the profile request and its
// results, the ticket step and its mapping, the update-description request, the per-variant
// orchestration and the forgot-password page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Recorders.h"
#include "core/ControlServicesKit.h"
#include "core/DataFixture.h"
#include "core/WendraControl.h"
#include "core/WendraView.h"
#include "pipeline/WorkerTestKit.h"
#include "services/TicketParameters.h"
#include "support/LoopbackPort.h"
#include "support/RecordingFrontEnd.h"
#include "support/TinyproxyServer.h"

namespace wendra {
namespace {

using test::MakerServices;
using test::TicketReply;
using Errors = std::vector<std::pair<int, std::string>>;
using Strings = std::vector<std::string>;

// The namespace the profile request carries as its xmlns attribute. The expected request bodies
// are built around it, so it must match the controller's text byte for byte.
const std::string kSchema = "https://schemas.orva-parts.example/getmyprofile/getmyprofile-request-1.0.xsd";

// Two variants, each in its own group with its own Download.ServiceName. The general
// Download.ServiceName that Wire sets still serves the default variant "".
const char* const kTwoVariants = R"(
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>
  <group name="north"><property name="Download.ServiceName" value="svc_north"/></group>
  <group name="south"><property name="Download.ServiceName" value="svc_south"/></group>)";

// The post data for the ticket "TICKET-1" and the language code "DE", as a form encoder of
// another make writes it.
const char* const kPostData =
    "content=%3C%3Fxml+version%3D%221.0%22+encoding%3D%22UTF-8%22%3F%3E%3Cxmlinvocation%0D%0Axmlns%3Axsi%3D%"
    "22http%3A%2F%2Fwww.w3.org%2F2001%2FXMLSchema-instance%22%0D%0Axsi%3AnoNamespaceSchemaLocation%3D%"
    "22https%"
    "3A%2F%2Fschemas.orva-parts.example%2Ftevlan%2Ftevlan-forward-invocation-1.0.xsd%22%3E%0D%0A%"
    "3CauthenticationData+account%3D%22%22+user%3D%22%22+password%3D%22%22+ticket%3D%22TICKET-1%22%3E%3C%"
    "2FauthenticationData%3E%3Cvintor+language%3D%22de%22%3E%3C%2Fvintor%3E%3Cforward%3EforgotPassword%3C%"
    "2Fforward%3E%3C%2Fxmlinvocation%3E";

// Runs the controller against the loopback maker services with a real view and a recording front
// end. The members are built in declaration order, so the proxy variables are cleared before any
// service or request exists, and they are restored only after everything else is gone.
class ControlServices : public test::DataFixture {
protected:
    // Loads a configuration whose profile address is the loopback service unless `profileUrl` is
    // given, appends `extra` to the root, and then points the controller and the view at the newly
    // loaded data object. The controller and view keep only the pointer from SetData, so every
    // Load must be followed by this rewiring.
    void Wire(const std::string& extra = "", const std::string& profileUrl = "") {
        Load(R"(<property name="GetMyProfileURL" value=")" +
             (profileUrl.empty() ? services_.Url("/getmyprofile") : profileUrl) + R"("/>
            <property name="Download.Agent" value="WendraTest"/>
            <property name="Download.ProgVersion" value="2.1"/>
            <property name="Download.ServiceName" value="orva_download"/>
            <property name="Download.Entity" value="ORVA"/>
            <property name="PasswordForgotten.ServiceName" value="password_forgotten"/>
            <property name="PasswordForgotten.Agent" value="WendraPwd"/>)" +
             extra);
        // The controller needs the view as well, because ForgotPassword shows its page through the
        // view's front end.
        control_.SetData(&Data());
        view_.SetData(&Data());
        view_.SetFrontEnd(&frontEnd_);
        control_.SetView(&view_);
    }
    // Detaches the recording front end from the view at the end of each test.
    void TearDown() override { view_.SetFrontEnd(nullptr); }

    // Stores the credentials in the data and asks for the profile with the same values. The result
    // is the controller's login code, and several tests compare it with 0 for kLoginOk.
    int Login() {
        Data().SetCompanyId("ACME");
        Data().SetUserName("jo");
        Data().SetPassword("pw");
        return control_.GetProfile(Data().GetProfile(), "ACME", "jo", "pw");
    }
    // Makes the profile answer name the update-description endpoint for the general service and
    // both variant services. Each service's description names the file "<service>.7z", so for
    // example svc_south offers "svc_south.7z".
    void OfferDownloadServices() {
        const std::string url = services_.Url("/updatedescription");
        for (const char* name : {"orva_download", "svc_north", "svc_south"}) {
            services_.services[name] = {"true", url};
            services_.descriptions[name] = test::Answer(test::Online(5, std::string(name) + ".7z"));
        }
    }
    // The internet-access flag in the data. The controller switches it on when a request ends in
    // proxy authentication.
    bool UseInternetAccess() {
        bool use = false;
        Data().GetUseInternetAccess(use);
        return use;
    }
    // Collects the recorded notification lines that start with `prefix`; rfind with position 0
    // matches only at the start of the line.
    Strings Lines(const std::string& prefix) const {
        Strings found;
        for (const std::string& line : notes_.Lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    // A variant for which no data exists counts as not complete.
    bool Complete(const std::string& variant) {
        const CWendraVariantData* data = Data().FindVariantData(variant);
        return data != nullptr && data->GetUpdates().IsComplete();
    }

    // Constructed first, so proxy settings from the environment cannot reach the loopback services
    // while any other member is alive.
    test::NoProxySettings noProxy_;
    test::RecordedErrors errors_;
    test::RecordedNotifications notes_;
    // Its server is declared last inside MakerServices and stops before the recorded state it
    // writes to.
    MakerServices services_;
    test::RecordingFrontEnd frontEnd_;
    CWendraView view_;
    CWendraControl control_;
};

// ---- profile ----

TEST_F(ControlServices, ProfileAcceptedWithTheServicesInOrder) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    ASSERT_EQ(Login(), CWendraControl::kLoginOk);

    const Strings bodies = services_.ProfileBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0],
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<get-my-profile-request application=\"WendraTest\" applicationVersion=\"2.1\" "
              "account=\"ACME\" user=\"jo\" password=\"pw\" version=\"1.0\" xmlns=\"" +
                  kSchema +
                  "\">\n"
                  "\t<service name=\"ticket_access\"></service>\n"
                  "\t<service name=\"orva_download\"></service>\n"
                  "\t<service name=\"svc_north\"></service>\n"
                  "\t<service name=\"svc_south\"></service>\n"
                  "\t<service name=\"password_forgotten\"></service>\n"
                  "</get-my-profile-request>\n");
    // The profile request is posted as text/xml, and the test reads its header from the server's
    // request record.
    EXPECT_EQ(services_.server.Requests().at(0).Header("Content-Type"), "text/xml");

    std::string url;
    EXPECT_TRUE(Data().GetProfile().GetServiceUrl("ticket_access", url));
    EXPECT_EQ(url, services_.Url("/ticket"));
    EXPECT_TRUE(errors_.Reports().empty());
    // The trace carries the request address and the full answer text.
    EXPECT_EQ(Lines("TRACE|GetProfile> "),
              (Strings{"TRACE|GetProfile> [url=\"" + services_.Url("/getmyprofile") + "\"]",
                       "TRACE|GetProfile> [response=\"" + services_.ProfileAnswer() + "\"]"}));
}

// Maps profile answers to login codes: 2 for an answer that is refused or cannot be used (error
// 3006), 3 for an empty answer or an unreachable address (error 3005), and 4 when the proxy asks
// for authentication twice. "OK" in capitals is not accepted as "ok".
TEST_F(ControlServices, ProfileOutcomes) {
    // A free loopback port that nothing listens on, so the connection is refused.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::PickFreeLoopbackPort()) + "/p";
    struct Case {
        const char* name;
        std::function<void(MakerServices&)> serve;
        bool unreachable;
        int result;
        Errors errors;
    };
    // Builds a case setup that makes the profile service return `text` for every request body.
    const auto answer = [](std::string text) {
        return [text](MakerServices& s) { s.profileAnswer = [text](const std::string&) { return text; }; };
    };
    const Case cases[] = {
        {"refused",
         answer(R"(<r status="error"><error id="42" message="blocked"/></r>)"),
         false,
         2,
         {{3006, "profile error 3 (42) blocked"}}},
        {"OK in capitals", answer(R"(<r status="OK"/>)"), false, 2, {{3006, "profile error 0 (0) "}}},
        {"not XML", answer("<html><body>502</body>"), false, 2, {{3006, "profile error 2 (0) "}}},
        {"empty", answer(""), false, 3, {{3005, "profile error 1 (1001) "}}},
        {"unreachable", [](MakerServices&) {}, true, 3, {{3005, "profile error 1 (629) "}}},
        {"proxy twice",
         [](MakerServices& s) {
             // Both the first request and the retry get 407, so the controller ends with
             // kLoginProxyAuthentication and reports no error.
             s.server.ServeStatus("/getmyprofile", 407, {{"Proxy-Authenticate", "Basic"}});
         },
         false,
         4,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of services for each case, so the programming of one case does not carry
        // into the next.
        MakerServices services;
        c.serve(services);
        // Each case loads its own configuration. Only the controller is rewired, since this test
        // never goes through the view.
        Load("<property name=\"GetMyProfileURL\" value=\"" +
             (c.unreachable ? closed : services.Url("/getmyprofile")) + "\"/>");
        control_.SetData(&Data());
        test::RecordedErrors errors;
        // An earlier profile stays when a later request is not accepted.
        ASSERT_TRUE(Data().GetProfile().LoadDocument("<p><account>earlier</account></p>"));
        // The fifth argument from Login is not needed here: the credentials are passed directly
        // and the data's own ones stay unset.
        EXPECT_EQ(control_.GetProfile(Data().GetProfile(), "ACME", "jo", "pw"), c.result);
        Errors reports = errors.Reports();
        if (c.unreachable && reports.size() == 1) {
            // The transport's words follow the code, naming the address it could not reach.
            const std::string port =
                closed.substr(closed.rfind(':') + 1, closed.find('/', 7) - closed.rfind(':') - 1);
            EXPECT_NE(reports[0].second.find("127.0.0.1 port " + port), std::string::npos)
                << reports[0].second;
            // After checking the transport's words, cuts the message back to the code part so it
            // compares equal to the expected report.
            reports[0].second = reports[0].second.substr(0, std::string("profile error 1 (629) ").size());
        }
        EXPECT_EQ(reports, c.errors);
        std::string earlier;
        EXPECT_TRUE(Data().GetProfile().GetValue("account", earlier));
        EXPECT_EQ(earlier, "earlier");
        // Only the proxy case may switch the internet access on; each case starts from freshly
        // loaded data.
        EXPECT_EQ(UseInternetAccess(), c.result == CWendraControl::kLoginProxyAuthentication);
        if (c.result == CWendraControl::kLoginProxyAuthentication) {
            // Two requests in the proxy case: the first request and one retry.
            EXPECT_EQ(services.server.RequestCount("/getmyprofile"), 2u);
        }
    }
    // notes_ records across all cases, and only the proxy case warns, once.
    EXPECT_EQ(Lines("WARNING|"), Strings{"WARNING|proxy authentication required"});
}

// A proxy that asks for its access data on every request.
TEST_F(ControlServices, ProxyAskingTwiceAsksForInternetAccessData) {
    test::FaultServer proxy;
    // "*" makes the fault server answer every path with 407 and a Basic challenge.
    proxy.ServeStatus("*", 407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    const test::ScopedEnv viaProxy("http_proxy", proxy.Url(""));
    Wire();
    Data().SetInternetUserName("wendra");
    Data().SetInternetPassword("pw");
    // The first try goes out without credentials and the retry carries the internet user and
    // password; the second 407 then ends in kLoginProxyAuthentication.
    EXPECT_EQ(Login(), CWendraControl::kLoginProxyAuthentication);
    EXPECT_TRUE(UseInternetAccess());
    EXPECT_EQ(errors_.Reports(), Errors{});
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, services_.Url("/getmyprofile"));
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic d2VuZHJhOnB3");  // wendra:pw

    // The ticket step carries the same data once the internet access is in use.
    Data().SetTicketAccess(services_.Url("/ticket"));
    // The second argument true puts the account, user and password into the ticket request, and an
    // empty agent keeps the configured one.
    ASSERT_TRUE(control_.PrepareTicketRequest("orva_download", true, {}));
    std::string href;
    std::string ticket;
    EXPECT_EQ(control_.RequestTicket(href, ticket), CWendraControl::kLoginProxyAuthentication);
    // The ticket request adds two more proxy requests, and the fourth carries the credentials. The
    // loopback services themselves are never reached.
    ASSERT_EQ(proxy.Requests().size(), 4u);
    EXPECT_EQ(proxy.Requests()[3].Header("Proxy-Authorization"), "Basic d2VuZHJhOnB3");
    EXPECT_EQ(errors_.Reports(), Errors{});
    EXPECT_EQ(services_.server.RequestCount(), 0u);
}

// Runs against a real tinyproxy that demands the user "wendra" and the password "Pr0xy-Pass". The
// tests are skipped where the binary is missing, and http_proxy stays set for the fixture's
// lifetime.
class ControlServicesTinyproxy : public ControlServices {
protected:
    void SetUp() override {
        if (test::TinyproxyServer::Binary().empty()) GTEST_SKIP() << "tinyproxy is not installed";
        proxy_ = std::make_unique<test::TinyproxyServer>("wendra", "Pr0xy-Pass");
        proxyEnv_ = std::make_unique<test::ScopedEnv>("http_proxy", proxy_->Url());
    }
    // Counts the tinyproxy log lines for one method and absolute URL by searching for "): VERB
    // URL" repeatedly, restarting one character after each hit.
    std::size_t ProxyRequests(const std::string& verb, const std::string& url) const {
        const std::string log = proxy_->Log();
        const std::string line = "): " + verb + " " + url;
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }
    std::unique_ptr<test::TinyproxyServer> proxy_;
    std::unique_ptr<test::ScopedEnv> proxyEnv_;
};

TEST_F(ControlServicesTinyproxy, InternetAccessDataAnswerTheProxy) {
    Wire();
    OfferDownloadServices();
    // tinyproxy refuses wrong access data with 401: no request for access data, the proxy is
    // out of reach.
    Data().SetInternetUserName("wendra");
    Data().SetInternetPassword("wrong");
    // A 401 from the proxy is taken as the proxy being out of reach: code 3 with error 3005
    // carrying 401, and no request for access data.
    EXPECT_EQ(Login(), CWendraControl::kLoginUnreachable);
    EXPECT_EQ(errors_.Reports(), (Errors{{3005, "profile error 1 (401) "}}));
    // Two POSTs appear in the proxy log and none reaches the service.
    EXPECT_EQ(ProxyRequests("POST", services_.Url("/getmyprofile")), 2u);
    EXPECT_EQ(services_.server.RequestCount(), 0u);

    // With the right password the same login passes the proxy and one profile body arrives.
    Data().SetInternetPassword("Pr0xy-Pass");
    EXPECT_EQ(Login(), CWendraControl::kLoginOk);
    EXPECT_EQ(services_.ProfileBodies().size(), 1u);

    // With the internet access in use, the ticket and the update description pass the proxy too.
    Data().SetUseInternetAccess(true);
    // The default variant "" needs one ticket and one update-description request, both through the
    // proxy. The error count stays at the earlier 3005 report alone.
    EXPECT_EQ(control_.LoadDescriptions({""}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(services_.TicketRequests().size(), 1u);
    EXPECT_EQ(services_.UpdateRequests().size(), 1u);
    // The update-description GET appears twice in the proxy log.
    EXPECT_EQ(ProxyRequests("GET", services_.Url("/updatedescription?service=orva_download")), 2u);
    EXPECT_EQ(errors_.Reports().size(), 1u);

    // The access data serve every request of the session, also before the internet access was
    // switched on: the ticket request answers the proxy with them.
    Data().SetUseInternetAccess(false);
    // With the flag off again the ticket request still answers the proxy with the session's access
    // data, succeeds, and does not switch the flag back on.
    ASSERT_TRUE(control_.PrepareTicketRequest("orva_download", true, {}));
    std::string href;
    std::string ticket;
    EXPECT_EQ(control_.RequestTicket(href, ticket), CWendraControl::kLoginOk);
    EXPECT_EQ(ticket, "T-orva_download");
    EXPECT_FALSE(UseInternetAccess());
    EXPECT_EQ(services_.TicketRequests().size(), 2u);
    EXPECT_EQ(errors_.Reports().size(), 1u);
}

// ---- tickets ----

TEST_F(ControlServices, TicketParametersFromTheData) {
    Wire();
    Data().SetCompanyId("ACME");
    Data().SetUserName("jo");
    Data().SetPassword("pw");
    Data().SetTicketAccess("http://tickets/t");
    ASSERT_TRUE(control_.PrepareTicketRequest("svc", true, {}));
    EXPECT_EQ(control_.GetTicketParameters().Get(),
              (Strings{"http://tickets/t", "svc", "WendraTest", "2.1", "", "", "0", "ACME", "jo", "pw", ""}));
    ASSERT_TRUE(control_.PrepareTicketRequest("password_forgotten", false, "WendraPwd"));
    EXPECT_EQ(
        control_.GetTicketParameters().Get(),
        (Strings{"http://tickets/t", "password_forgotten", "WendraPwd", "2.1", "", "", "0", "", "", "", ""}));
}

// Each controller sends what it prepared itself, whatever another one prepared in between.
TEST_F(ControlServices, TicketParametersBelongToTheirController) {
    Wire();
    Data().SetCompanyId("ACME");
    Data().SetUserName("jo");
    Data().SetPassword("pw");
    Data().SetTicketAccess(services_.Url("/ticket"));
    services_.ticketReply = [](const test::SeenTicketRequest&) { return TicketReply::Positive("TK"); };
    ASSERT_TRUE(control_.PrepareTicketRequest("orva_download", true, {}));

    // Only the data is wired, which is all PrepareTicketRequest and RequestTicket use here.
    CWendraControl other;
    other.SetData(&Data());
    ASSERT_TRUE(other.PrepareTicketRequest("password_forgotten", false, "WendraPwd"));

    std::string href;
    std::string ticket;
    ASSERT_EQ(control_.RequestTicket(href, ticket), CWendraControl::kLoginOk);
    ASSERT_EQ(other.RequestTicket(href, ticket), CWendraControl::kLoginOk);
    const auto seen = services_.TicketRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Attribute("/ticket-request/@service"), "orva_download");
    EXPECT_EQ(seen[0].Attribute("/ticket-request/client/auth/@user"), "jo");
    EXPECT_EQ(seen[1].Attribute("/ticket-request/@service"), "password_forgotten");
    EXPECT_FALSE(seen[1].Has("/ticket-request/client/auth"));
}

// Maps ticket answers to codes. 0 for a ticket. 4 for 407, which also switches the flag on. 5 for
// the logref "204711" or a non-200 status, reported as 3001 with that value. 3 for any other
// logref, for status 0 without a ticket (1002) and for status 1 without a logref (1003).
TEST_F(ControlServices, TicketResultsAreMapped) {
    struct Case {
        const char* name;
        TicketReply reply;
        int result;
        Errors errors;
    };
    const Case cases[] = {
        {"ticket", TicketReply::Positive("TK"), 0, {}},
        {"proxy", TicketReply::Status(407), 4, {}},
        {"server logref", TicketReply::Negative("204711"), 5, {{3001, "204711"}}},
        {"server status", TicketReply::Status(503), 5, {{3001, "503"}}},
        {"other logref", TicketReply::Negative("13"), 3, {{3001, "13"}}},
        {"no ticket", TicketReply::Document(R"(<ticket-response status="0"/>)"), 3, {{3001, "1002"}}},
        {"no logref", TicketReply::Document(R"(<ticket-response status="1"/>)"), 3, {{3001, "1003"}}},
    };
    Wire();
    Data().SetCompanyId("ACME");
    Data().SetTicketAccess(services_.Url("/ticket"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordedErrors errors;
        // Each case starts with the flag off, so only the proxy case can leave it on.
        Data().SetUseInternetAccess(false);
        // The handler reads the current case by reference and is replaced before the next request
        // is made.
        services_.ticketReply = [&c](const test::SeenTicketRequest&) { return c.reply; };
        ASSERT_TRUE(control_.PrepareTicketRequest("orva_download", true, {}));
        // Set to "stale" before the call; only the ticket case checks them, and there they must
        // hold the answer's ticket and href.
        std::string href = "stale";
        std::string ticket = "stale";
        EXPECT_EQ(control_.RequestTicket(href, ticket), c.result);
        EXPECT_EQ(errors.Reports(), c.errors);
        EXPECT_EQ(UseInternetAccess(), c.result == CWendraControl::kLoginProxyAuthentication);
        if (c.result == 0) {
            EXPECT_EQ(ticket, "TK");
            EXPECT_EQ(href, "http://href/");
        }
    }
    const auto seen = services_.TicketRequests();
    ASSERT_FALSE(seen.empty());
    // The ticket request names the key identifier "1" in its query, and the document carries the
    // service, account and agent name.
    EXPECT_EQ(seen[0].key, "1");
    EXPECT_EQ(seen[0].Attribute("/ticket-request/@service"), "orva_download");
    EXPECT_EQ(seen[0].Attribute("/ticket-request/client/auth/@account"), "ACME");
    EXPECT_EQ(seen[0].Attribute("/ticket-request/agent/@name"), "WendraTest");

    // A service that cannot be reached is no server problem.
    test::RecordedErrors errors;
    Data().SetTicketAccess("http://127.0.0.1:" + std::to_string(test::PickFreeLoopbackPort()) + "/ticket");
    ASSERT_TRUE(control_.PrepareTicketRequest("orva_download", true, {}));
    std::string href;
    std::string ticket;
    EXPECT_EQ(control_.RequestTicket(href, ticket), CWendraControl::kLoginUnreachable);
    EXPECT_EQ(errors.Reports(), (Errors{{3001, "629"}}));
}

// ---- the update-description request ----

TEST_F(ControlServices, UpdateDescriptionRequestFields) {
    Wire();
    OfferDownloadServices();
    const std::string url = services_.Url("/updatedescription");
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta);
        Data().SetBeta(beta);
        std::string answer;
        ASSERT_TRUE(control_.RequestUpdateDescription(url, "T1", answer));
        EXPECT_EQ(answer, services_.descriptions["orva_download"]);
        EXPECT_EQ(services_.server.Requests().back().method, "GET");
        EXPECT_EQ(services_.server.Requests().back().target,
                  std::string("/updatedescription?service=orva_download&ticket=T1&entity=ORVA;0&all=1") +
                      (beta ? "&beta=1" : ""));
    }
    EXPECT_EQ(
        Lines("TRACE|RequestUpdateDescription> "),
        (Strings{
            "TRACE|RequestUpdateDescription> [service=orva_download][ticket=****][entity=ORVA;0][beta=0]",
            "TRACE|RequestUpdateDescription> [retval=\"0\"]",
            "TRACE|RequestUpdateDescription> [service=orva_download][ticket=****][entity=ORVA;0][beta=1]",
            "TRACE|RequestUpdateDescription> [retval=\"0\"]"}));
    EXPECT_TRUE(errors_.Reports().empty());
}

// A ticket full of reserved characters is encoded as one value: the server decodes it intact, the
// service stays orva_download, and there are still exactly four fields.
TEST_F(ControlServices, UpdateDescriptionTicketCannotAddFields) {
    Wire();
    OfferDownloadServices();
    std::string answer;
    ASSERT_TRUE(
        control_.RequestUpdateDescription(services_.Url("/updatedescription"), "a+b&service=x #%", answer));
    const auto fields = services_.UpdateRequests().back();
    EXPECT_EQ(fields.at("ticket"), "a+b&service=x #%");
    EXPECT_EQ(fields.at("service"), "orva_download");
    EXPECT_EQ(fields.size(), 4u);
}

// Without OfferDownloadServices no description is registered, so the service answers 404. The call
// fails with error 3002 carrying 1001, and the answer keeps its old text.
TEST_F(ControlServices, UpdateDescriptionFailures) {
    Wire(R"(<group name="noentity"><property name="Download.Entity" value=""/></group>)");
    std::string answer = "untouched";
    // the service answers nothing for an unknown service name
    EXPECT_FALSE(control_.RequestUpdateDescription(services_.Url("/updatedescription"), "T1", answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(errors_.Reports(), (Errors{{3002, "1001"}}));
    EXPECT_EQ(Lines("TRACE|RequestUpdateDescription> [retval"),
              Strings{"TRACE|RequestUpdateDescription> [retval=\"1001\"]"});

    // A variant whose entity is empty fails before any request goes out, with no new report.
    Data().SelectVariant("noentity");
    const std::size_t before = services_.server.RequestCount();
    EXPECT_FALSE(control_.RequestUpdateDescription(services_.Url("/updatedescription"), "T1", answer));
    EXPECT_EQ(services_.server.RequestCount(), before);
    EXPECT_EQ(errors_.Reports().size(), 1u);
}

// ---- the orchestration over the variants ----

TEST_F(ControlServices, DescriptionsOfEveryVariantOnce) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_TRUE(Complete("north"));
    EXPECT_TRUE(Complete("south"));
    Data().SelectVariant("south");
    CSecureUpdateDescription offered;
    ASSERT_TRUE(Data().GetOfferedDescription(offered));
    EXPECT_EQ(offered.fileName, "svc_south.7z");

    const auto tickets = services_.TicketRequests();
    ASSERT_EQ(tickets.size(), 2u);
    EXPECT_EQ(tickets[0].Attribute("/ticket-request/@service"), "svc_north");
    EXPECT_EQ(tickets[1].Attribute("/ticket-request/@service"), "svc_south");
    const auto updates = services_.UpdateRequests();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].at("service"), "svc_north");
    EXPECT_EQ(updates[0].at("ticket"), "T-svc_north");
    EXPECT_EQ(updates[1].at("ticket"), "T-svc_south");
    std::string ticketUrl;
    Data().GetTicketAccess(ticketUrl);
    EXPECT_EQ(ticketUrl, services_.Url("/ticket"));
    // One debug line for each variant switch.
    EXPECT_EQ(Lines("DEBUG|DESCRIPTION> "), (Strings{"DEBUG|DESCRIPTION> switch to variant \"north\"",
                                                     "DEBUG|DESCRIPTION> switch to variant \"south\""}));

    // Complete descriptions are not asked for again.
    const std::size_t requests = services_.server.RequestCount();
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(services_.server.RequestCount(), requests);
    EXPECT_EQ(Lines("DEBUG|DESCRIPTION> ").size(), 2u);
    EXPECT_TRUE(errors_.Reports().empty());
}

// Availability values other than "true" do not stop the requests: both descriptions are fetched
// and the two values lead to a single 3020 report.
TEST_F(ControlServices, AvailabilityIsOnlyLogged) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    services_.services["svc_north"].available = "TRUE";
    services_.services["svc_south"].available = "yes";
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(errors_.Reports(), (Errors{{3020, ""}}));
    EXPECT_EQ(services_.UpdateRequests().size(), 2u);
    EXPECT_TRUE(Complete("south"));
}

// Without a ticket service in the profile the loop stops at the first variant with
// kDescriptionsNoServiceAddress and 3016. Only the login reached the server.
TEST_F(ControlServices, NoTicketServiceEndsTheLoop) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    services_.services.erase("ticket_access");
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsNoServiceAddress);
    EXPECT_EQ(errors_.Reports(), (Errors{{3016, ""}}));
    EXPECT_EQ(Lines("DEBUG|DESCRIPTION> "), Strings{"DEBUG|DESCRIPTION> switch to variant \"north\""});
    EXPECT_EQ(services_.server.RequestCount(), 1u);  // the login only
}

// A variant service with no url in the profile and no Download.URL in the configuration gives 3017
// and no ticket request. Once Download.URL is configured, it supplies the address for that
// service.
TEST_F(ControlServices, DownloadAddressFromTheConfigurationOrNone) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    services_.services["svc_north"].url.reset();
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north"}), CWendraControl::kDescriptionsNoServiceAddress);
    EXPECT_EQ(errors_.Reports(), (Errors{{3017, ""}}));
    EXPECT_EQ(services_.TicketRequests().size(), 0u);

    // services_ still lists svc_north without a url, so the configured address is the only one
    // available.
    Wire(kTwoVariants + std::string(R"(<property name="Download.URL" value=")") +
         services_.Url("/updatedescription") + "\"/>");
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(services_.UpdateRequests().back().at("service"), "svc_north");
}

// A session that logged in over https stays on https: a plain http address named by the profile
// is refused before any request goes to it.
TEST_F(ControlServices, HttpsProfileNamesOnlyHttpsAddresses) {
    struct Case {
        const char* ticketScheme;
        const char* updateScheme;
        int error;
        const char* what;
    };
    for (const Case& c :
         {Case{"http", "https", 3016, "ticket service"}, Case{"https", "http", 3017, "update service"}}) {
        SCOPED_TRACE(c.what);
        const std::size_t before = errors_.Reports().size();
        // The https host is never contacted, because the profile is loaded straight from the
        // answer text below.
        Wire({}, "https://profile.wendra.invalid/getmyprofile");
        const std::string ticketUrl = std::string(c.ticketScheme) +
                                      "://127.0.0.1:" + std::to_string(services_.server.Port()) + "/ticket";
        const std::string updateUrl = std::string(c.updateScheme) +
                                      "://127.0.0.1:" + std::to_string(services_.server.Port()) +
                                      "/updatedescription";
        services_.services["ticket_access"] = {"true", ticketUrl};
        services_.services["orva_download"] = {"true", updateUrl};
        // Loads the profile directly, so no login request is made.
        ASSERT_TRUE(Data().GetProfile().LoadDocument(services_.ProfileAnswer()));
        EXPECT_EQ(control_.LoadDescriptions({""}), CWendraControl::kDescriptionsNoServiceAddress);
        const std::string refused = std::string(c.error == 3016 ? ticketUrl : updateUrl);
        const auto reports = errors_.Reports();
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().first, c.error);
        EXPECT_EQ(reports.back().second, "https profile names a plain http " + std::string(c.what) +
                                             " address, refused: " + refused);
        EXPECT_EQ(services_.server.RequestCount(), 0u);
    }
}

// North's ticket is refused with logref 13 (3001, then 3019 for the variant), yet south succeeds
// and the result is still kDescriptionsLoaded.
TEST_F(ControlServices, OneVariantSucceedingIsEnough) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    services_.ticketReply = [](const test::SeenTicketRequest& seen) {
        return seen.Attribute("/ticket-request/@service") == "svc_north" ? TicketReply::Negative("13")
                                                                         : TicketReply::Positive("T");
    };
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(errors_.Reports(), (Errors{{3001, "13"}, {3019, ""}}));
    EXPECT_FALSE(Complete("north"));
    EXPECT_TRUE(Complete("south"));

    // A description that cannot be parsed, and no variant succeeds.
    services_.descriptions["svc_south"] = "not a document";
    // After reloading, both variants are asked for again.
    Wire(kTwoVariants);
    ASSERT_EQ(Login(), 0);
    // This recorder holds only the second round's three reports.
    test::RecordedErrors errors;
    EXPECT_EQ(control_.LoadDescriptions({"north", "south"}), CWendraControl::kDescriptionsNone);
    EXPECT_EQ(errors.Reports(), (Errors{{3001, "13"}, {3019, ""}, {3003, ""}}));
}

// The variant "" takes the general Download.ServiceName. RequestVariantDescriptions then returns 0
// without a request, since that description is complete.
TEST_F(ControlServices, EmptyVariantNameUsesTheGeneralProperties) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(control_.LoadDescriptions({""}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(services_.UpdateRequests().at(0).at("service"), "orva_download");
    EXPECT_EQ(control_.RequestVariantDescriptions(), 0);  // complete: nothing asked
    EXPECT_EQ(services_.UpdateRequests().size(), 1u);
}

// ---- the forgot-password page ----

TEST(ForgotPasswordInvocation, PostDataByteForByte) {
    const std::string invocation = CWendraControl::BuildInvocation("TICKET-1", "DE", true);
    EXPECT_EQ(
        invocation,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmlinvocation\r\n"
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
        "xsi:noNamespaceSchemaLocation=\"https://schemas.orva-parts.example/tevlan/"
        "tevlan-forward-invocation-1.0.xsd\">\r\n"
        "<authenticationData account=\"\" user=\"\" password=\"\" ticket=\"TICKET-1\"></authenticationData>"
        "<vintor language=\"de\"></vintor><forward>forgotPassword</forward></xmlinvocation>");
    const std::string postData = CWendraControl::BuildPostData(invocation);
    EXPECT_EQ(postData, kPostData);
    EXPECT_EQ(postData.rfind("content=%3C%3Fxml+version%3D", 0), 0u);
}

// Language is lowercased and falls back to "de" when empty. An empty ticket becomes "ownage". utf8
// false declares windows-1252. Quotes, '<' and '&' in values become entities, and placeholder
// names in a value stay as written.
TEST(ForgotPasswordInvocation, LanguageTicketAndDeclaration) {
    struct Case {
        const char* ticket;
        const char* language;
        bool utf8;
        const char* expectTicket;
        const char* expectLanguage;
        const char* declaration;
    };
    for (const Case& c : {
             Case{"T", "DE", true, "T", "de", "encoding=\"UTF-8\""},
             Case{"T", "", true, "T", "de", "encoding=\"UTF-8\""},
             Case{"T", "Fr", true, "T", "fr", "encoding=\"UTF-8\""},
             Case{"", "en", true, "ownage", "en", "encoding=\"UTF-8\""},
             Case{"T", "en", false, "T", "en", "encoding=\"windows-1252\""},
             // values stay values: markup is escaped and a placeholder's name is not replaced
             Case{"a\"b<c&d", "x\"y", true, "a&quot;b&lt;c&amp;d", "x&quot;y", "encoding=\"UTF-8\""},
             Case{"@LANGUAGE@FORWARD", "en", true, "@LANGUAGE@FORWARD", "en", "encoding=\"UTF-8\""},
         }) {
        SCOPED_TRACE(c.ticket);
        const std::string text = CWendraControl::BuildInvocation(c.ticket, c.language, c.utf8);
        EXPECT_NE(text.find(std::string("ticket=\"") + c.expectTicket + "\"></authenticationData>"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("<vintor language=\"") + c.expectLanguage + "\"></vintor>"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find(c.declaration), 20u) << text;  // just after <?xml version="1.0"
        EXPECT_NE(text.find("<forward>forgotPassword</forward></xmlinvocation>"), std::string::npos);
        // Every variant of the invocation must still parse as XML.
        CXMLDOM parsed;
        EXPECT_TRUE(parsed.LoadXml(text)) << text;
    }
}

// ForgotPassword sends an anonymous profile request without account, user or password. It then
// gets a password_forgotten ticket with the agent WendraPwd and no auth, and asks the front end to
// show the page address with the ticket and the post data.
TEST_F(ControlServices, ForgotPasswordShowsThePage) {
    Wire(kTwoVariants);
    OfferDownloadServices();
    services_.ticketReply = [](const test::SeenTicketRequest&) { return TicketReply::Positive("TICKET-1"); };
    // "DE" reaches the post data as "de", matching kPostData.
    Data().SetLanguage("DE");
    ASSERT_EQ(Login(), 0);
    std::string before;
    ASSERT_TRUE(Data().GetProfile().GetDocument().GetXml(before));

    EXPECT_EQ(control_.ForgotPassword(), CWendraControl::kLoginOk);
    const Strings bodies = services_.ProfileBodies();
    ASSERT_EQ(bodies.size(), 2u);  // the login and the anonymous request
    EXPECT_EQ(bodies[1],
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<get-my-profile-request application=\"WendraTest\" applicationVersion=\"2.1\" "
              "version=\"1.0\" xmlns=\"" +
                  kSchema +
                  "\">\n"
                  "\t<service name=\"ticket_access\"></service>\n"
                  "\t<service name=\"orva_download\"></service>\n"
                  "\t<service name=\"svc_north\"></service>\n"
                  "\t<service name=\"svc_south\"></service>\n"
                  "\t<service name=\"password_forgotten\"></service>\n"
                  "</get-my-profile-request>\n");
    const auto tickets = services_.TicketRequests();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].Attribute("/ticket-request/@service"), "password_forgotten");
    EXPECT_EQ(tickets[0].Attribute("/ticket-request/agent/@name"), "WendraPwd");
    EXPECT_FALSE(tickets[0].Has("/ticket-request/client/auth"));

    ASSERT_EQ(frontEnd_.dialogs.size(), 1u);
    EXPECT_EQ(frontEnd_.dialogs[0].url, services_.Url("/forgotpassword"));
    EXPECT_EQ(frontEnd_.dialogs[0].text, "TICKET-1");
    EXPECT_EQ(frontEnd_.dialogs[0].postData, kPostData);

    // The user's profile is the login's, untouched.
    std::string after;
    ASSERT_TRUE(Data().GetProfile().GetDocument().GetXml(after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Data().GetProfile().GetState(), CUserProfile::kStateNone);

    // Both addresses are known now: no second anonymous request.
    EXPECT_EQ(control_.ForgotPassword(), CWendraControl::kLoginOk);
    EXPECT_EQ(services_.ProfileBodies().size(), 2u);
    EXPECT_EQ(services_.TicketRequests().size(), 2u);
    EXPECT_EQ(frontEnd_.dialogs.size(), 2u);
    EXPECT_TRUE(errors_.Reports().empty());
    EXPECT_EQ(Lines("INFO|"), (Strings{"INFO|forgot password", "INFO|forgot password"}));
}

// No language chosen (a "C" locale): the window shows the default language's texts, and the page
// must come in that language too, not in the invocation's fallback "de".
TEST_F(ControlServices, ForgotPasswordWithAnEmptyTicketAndNoLanguage) {
    Wire();
    ASSERT_EQ(Data().GetLanguage(), "");
    ASSERT_EQ(Data().GetDefaultLanguage(), "en");
    services_.ticketReply = [](const test::SeenTicketRequest&) { return TicketReply::Positive(""); };
    EXPECT_EQ(control_.ForgotPassword(), CWendraControl::kLoginOk);
    ASSERT_EQ(frontEnd_.dialogs.size(), 1u);
    EXPECT_EQ(frontEnd_.dialogs[0].text, "");
    EXPECT_EQ(frontEnd_.dialogs[0].postData,
              CWendraControl::BuildPostData(CWendraControl::BuildInvocation("ownage", "en", true)));
    EXPECT_NE(frontEnd_.dialogs[0].postData.find("ticket%3D%22ownage%22"), std::string::npos);
    EXPECT_NE(frontEnd_.dialogs[0].postData.find("language%3D%22en%22"), std::string::npos);
    // The anonymous profile answer is not kept as the user's profile.
    EXPECT_FALSE(Data().GetProfile().IsLoaded());
}

// Each failure returns its code with no page shown. A refused profile gives 2 with 3006. A missing
// page or ticket address gives 5 with no report and no ticket request. A refused ticket gives 5
// with 3001 after one ticket request.
TEST_F(ControlServices, ForgotPasswordFailures) {
    struct Case {
        const char* name;
        std::function<void(MakerServices&)> serve;
        int result;
        Errors errors;
        std::size_t ticketRequests;
    };
    const Case cases[] = {
        {"profile refused",
         [](MakerServices& s) {
             s.profileAnswer = [](const std::string&) {
                 return std::string(R"(<r status="error"><error id="7" message="no"/></r>)");
             };
         },
         2,
         {{3006, "profile error 3 (7) no"}},
         0},
        {"no page address", [](MakerServices& s) { s.services.erase("password_forgotten"); }, 5, {}, 0},
        {"no ticket address", [](MakerServices& s) { s.services["ticket_access"].url.reset(); }, 5, {}, 0},
        {"ticket refused",
         [](MakerServices& s) {
             s.ticketReply = [](const test::SeenTicketRequest&) { return TicketReply::Negative("204711"); };
         },
         5,
         {{3001, "204711"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakerServices services;
        c.serve(services);
        // Each case loads its own configuration and wires controller, view and front end again to
        // the new data.
        Load("<property name=\"GetMyProfileURL\" value=\"" + services.Url("/getmyprofile") +
             "\"/><property name=\"PasswordForgotten.ServiceName\" value=\"password_forgotten\"/>");
        control_.SetData(&Data());
        control_.SetView(&view_);
        view_.SetData(&Data());
        view_.SetFrontEnd(&frontEnd_);
        test::RecordedErrors errors;
        EXPECT_EQ(control_.ForgotPassword(), c.result);
        EXPECT_EQ(errors.Reports(), c.errors);
        EXPECT_EQ(services.TicketRequests().size(), c.ticketRequests);
        EXPECT_TRUE(frontEnd_.dialogs.empty());
    }
}

// Without a view ForgotPassword returns kLoginNotPrepared before any request. With a view whose
// front end is gone, the ticket is still fetched, but the page is not shown and the result is the
// same code, with a warning for each case.
TEST_F(ControlServices, ForgotPasswordNeedsAViewThatShowsThePage) {
    Wire();
    control_.SetView(nullptr);
    EXPECT_EQ(control_.ForgotPassword(), CWendraControl::kLoginNotPrepared);
    EXPECT_EQ(services_.server.RequestCount(), 0u);

    // A view whose front end cannot show pages does not count as shown.
    control_.SetView(&view_);
    view_.SetFrontEnd(nullptr);
    EXPECT_EQ(control_.ForgotPassword(), CWendraControl::kLoginNotPrepared);
    EXPECT_EQ(services_.TicketRequests().size(), 1u);
    EXPECT_EQ(Lines("WARNING|"), (Strings{"WARNING|ForgotPassword> no view to show the page",
                                          "WARNING|ForgotPassword> the page could not be shown"}));
}

}  // namespace
}  // namespace wendra
