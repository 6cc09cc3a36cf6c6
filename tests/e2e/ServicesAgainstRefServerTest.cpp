// The client's services code (data object, controller, view) configured from the demo's
// client-config.bin, against the real wendra-refserver serving a catalogue of the real
// wendra-publish, on loopback: login, proxy, tickets, update descriptions, forgot-password page,
// and an update packaged by the maker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Recorders.h"
#include "config/XmlEscape.h"
#include "core/ControlServicesKit.h"
#include "core/WendraControl.h"
#include "core/WendraData.h"
#include "core/WendraView.h"
#include "e2e/ServedDemoCatalogue.h"
#include "pipeline/WorkerTestKit.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"
#include "support/RandomText.h"
#include "support/RecordingFrontEnd.h"
#include "support/RefServerProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TinyproxyServer.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;
using Errors = std::vector<std::pair<int, std::string>>;
using Strings = std::vector<std::string>;

const Strings kVariants = {"catalogue", "brand-north", "brand-south"};

// A ticket counts only when it is exactly 32 characters, each a hexadecimal digit and none in
// lower case. For example "0123456789ABCDEF0123456789ABCDEF" passes, while the same text with
// "abcdef" fails on its first lower-case letter, and 31 or 33 characters fail on the length check.
bool IsTicketText(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        // Each byte is cast to unsigned char first, so bytes above 127 never reach isxdigit or
        // islower as negative values, where those functions are undefined.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 ||
            std::islower(static_cast<unsigned char>(c)) != 0)
            return false;
    }
    return true;
}

// The text between `open` and the next `close`; empty when there is none.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return {};
    // The close is searched only from the end of `open`. With open "<b>", close "</b>" and text
    // "x<b>hi</b>", start is 1 and end is 6, so the substring runs from 4 for 6 - 1 - 3 = 2
    // characters and gives "hi".
    const std::size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return text.substr(start + open.size(), end - start - open.size());
}

// Lines of tinyproxy's log for requests it read: "Request (file descriptor N): VERB URL HTTP/1.1".
std::size_t ProxyRequests(const TinyproxyServer& proxy, const std::string& verb,
                          const std::string& urlStart) {
    // The log is read once, so lines the proxy writes after this call are not counted.
    const std::string log = proxy.Log();
    // The "): " before the verb ties the match to the request part of a log line. The URL is only
    // a prefix, so any query text after it still matches.
    const std::string needle = "): " + verb + " " + urlStart;
    std::size_t count = 0;
    // Each search starts one character past the previous hit, so every occurrence of the needle is
    // counted once.
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++count;
    return count;
}

// The updates of one variant as the catalogue stores them (read without the client's parser).
struct StoredUpdate {
    int from = 0;
    int to = 0;
    // The fields keep the attributes' raw text. Size is therefore compared with the client's
    // number through std::to_string, and a missing attribute reads as an empty string.
    std::string status, uri, size, md5, key, provided, released, filename;
};

// Reads descriptions/<variant>.xml of the catalogue directly with pugixml and returns every update
// element under update-description/for-entity, in document order. The entity's name goes back
// through `entity`. Only a file that fails to load throws; a missing for-entity node gives an
// empty name and no updates.
std::vector<StoredUpdate> StoredUpdates(const fs::path& catalogue, const std::string& variant,
                                        std::string& entity) {
    pugi::xml_document document;
    const fs::path file = catalogue / "descriptions" / (variant + ".xml");
    if (!document.load_file(file.c_str())) throw std::runtime_error("cannot read " + file.string());
    const pugi::xml_node forEntity = document.child("update-description").child("for-entity");
    entity = forEntity.attribute("name").value();
    std::vector<StoredUpdate> updates;
    for (const pugi::xml_node u : forEntity.children("update")) {
        // For a missing or non-numeric from or to, as_int yields 0.
        updates.push_back({u.attribute("from").as_int(), u.attribute("to").as_int(),
                           u.attribute("status").value(), u.attribute("uri").value(),
                           u.attribute("size").value(), u.attribute("md5").value(),
                           u.attribute("key").value(), u.attribute("provided").value(),
                           u.attribute("released").value(), u.attribute("filename").value()});
    }
    return updates;
}

// Returns the first stored update whose target level is `to`. It throws when no update has that
// level, so a test that expects a level fails with a message instead of reading nothing.
const StoredUpdate& StoredTo(const std::vector<StoredUpdate>& updates, int to) {
    for (const StoredUpdate& update : updates) {
        if (update.to == to) return update;
    }
    throw std::runtime_error("no stored update to level " + std::to_string(to));
}

// The served demo catalogue is shared by every test of the suite. Each test gets its own data
// object, controller, view, front end and recorders.
class ServicesAgainstRefServer : public ::testing::Test {
protected:
    // The catalogue and its server are made once for the suite. An exception is caught and its
    // text kept, so every test then fails in SetUp with the tools' message instead of the suite
    // stopping.
    static void SetUpTestSuite() {
        try {
            demo_ = std::make_unique<ServedDemoCatalogue>();
        } catch (const std::exception& error) {
            startError_ = error.what();
        }
    }
    // Destroys the shared catalogue and its server after the last test of the suite.
    static void TearDownTestSuite() { demo_.reset(); }

    void SetUp() override {
        // A missing catalogue fails every test here, showing the message SetUpTestSuite kept.
        ASSERT_TRUE(demo_) << startError_;
        Wire(demo_->ClientConfig());
    }
    // From the end of the test the view has no front end, so nothing it does afterwards reaches
    // the recording front end.
    void TearDown() override { view_.SetFrontEnd(nullptr); }

    // A fresh data object over a packed client configuration and a controller wired to it and to
    // the view, as the application wires them.
    void Wire(const fs::path& clientConfig, const std::string& language = "en") {
        // The old controller goes first, while the data object it is wired to still exists. The
        // old data object is destroyed only when the assignment below replaces it.
        control_.reset();
        data_ = std::make_unique<CWendraData>();
        data_->SetConfigurationFile(clientConfig);
        // The provider must be initialized from the configuration file before the language is set
        // and the objects are wired together.
        ASSERT_TRUE(data_->InitializeProvider());
        data_->SetLanguage(language);
        control_ = std::make_unique<CWendraControl>();
        // Controller, data object and view point at one another in both directions. The view gets
        // its front end last, after it has its control and data.
        control_->SetView(&view_);
        control_->SetData(data_.get());
        data_->SetControl(control_.get());
        view_.SetControl(control_.get());
        view_.SetData(data_.get());
        view_.SetFrontEnd(&frontEnd_);
    }

    // Puts the three access data on the data object and returns the controller's login result, one
    // of the kLogin codes.
    int LoginAs(const std::string& company, const std::string& user, const std::string& password) {
        data_->SetCompanyId(company);
        data_->SetUserName(user);
        data_->SetPassword(password);
        return control_->Login();
    }
    // Reads false unless the data object sets the flag. The proxy test expects it on once a proxy
    // has asked for authentication.
    bool UseInternetAccess() const {
        bool use = false;
        data_->GetUseInternetAccess(use);
        return use;
    }
    // The url starts empty and the call's own result is not checked, so a test sees an empty
    // string for a service the profile does not name.
    std::string ProfileUrl(const std::string& service) const {
        std::string url;
        data_->GetProfile().GetServiceUrl(service, url);
        return url;
    }
    // A ticket as the orchestration asks for it, from the ticket address of the profile.
    int Ticket(const std::string& service, bool withAccessData, std::string& href, std::string& ticket) {
        data_->SetTicketAccess(ProfileUrl("ticket_access"));
        if (!control_->PrepareTicketRequest(service, withAccessData, {})) return -1;
        return control_->RequestTicket(href, ticket);
    }
    // Counts the shared server's request lines that contain the needle at this moment. Because the
    // server may log a request after the client already has its answer, checks made right after a
    // call use WaitForLog.
    std::size_t Log(const std::string& needle = {}) const { return RequestLogLines(demo_->Server(), needle); }
    std::size_t WaitForLog(const std::string& needle, std::size_t count) const {
        return WaitForRequestLogLines(demo_->Server(), needle, count);
    }
    // The request count after a pause long enough for a late log line.
    std::size_t SettledLog() const {
        // The pause lets a late line from an earlier request land. A count taken as a baseline
        // after it is then not raised by a request already made.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Log();
    }
    const std::string& Base() const { return demo_->BaseUrl(); }

    static std::unique_ptr<ServedDemoCatalogue> demo_;
    static std::string startError_;

    NoProxySettings noProxy_;  // libcurl would follow a proxy of the environment
    // Each test has its own folder for written configurations, copies and packages.
    TempDir dir_{"wendra-e2e-services"};
    RecordedErrors errors_;
    RecordedNotifications notes_;
    RecordingFrontEnd frontEnd_;
    CWendraView view_;
    std::unique_ptr<CWendraData> data_;
    std::unique_ptr<CWendraControl> control_;
};

// demo_ stays empty until SetUpTestSuite fills it.
std::unique_ptr<ServedDemoCatalogue> ServicesAgainstRefServer::demo_;
std::string ServicesAgainstRefServer::startError_;

// ---- login ----

TEST_F(ServicesAgainstRefServer, LoginAcceptedGivesTheServiceAddresses) {
    // The count is taken before the login, so the check below needs exactly one more successful
    // profile request, whatever earlier tests sent.
    const std::size_t before = Log(" POST /getmyprofile 200 ");
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    EXPECT_EQ(errors_.Reports(), Errors{});
    const CUserProfile& profile = data_->GetProfile();
    EXPECT_TRUE(profile.IsLoaded());
    // Each service address is the shared server's own base address plus a path, because the demo
    // catalogue was published for that very address.
    EXPECT_EQ(ProfileUrl("ticket_access"), Base() + "/ticket");
    EXPECT_EQ(ProfileUrl("orva_download"), Base() + "/updatedescription");
    EXPECT_EQ(ProfileUrl("password_forgotten"), Base() + "/forgotpassword");
    for (const char* service : {"ticket_access", "orva_download", "password_forgotten"})
        EXPECT_TRUE(profile.IsServiceAvailable(service)) << service;
    // With no proxy involved, internet access stays off.
    EXPECT_FALSE(UseInternetAccess());
    EXPECT_GE(WaitForLog(" POST /getmyprofile 200 ", before + 1), before + 1);
}

TEST_F(ServicesAgainstRefServer, LoginOutcomes) {
    // A wrong password and an unknown account give the same report, so the two cannot be told
    // apart from the error.
    const std::string refused = "profile error 3 (12) unknown account or wrong password";
    struct Case {
        const char* name;
        std::string company, user, password;
        int result;
        Errors errors;
    };
    const Case cases[] = {
        {"company id and user in other case", "demo", "DEMO", "demo", CWendraControl::kLoginOk, {}},
        {"wrong password", "DEMO", "demo", "Demo", CWendraControl::kLoginRefused, {{3006, refused}}},
        {"unknown account", "ACME", "demo", "demo", CWendraControl::kLoginRefused, {{3006, refused}}},
        // Without a password the request leaves the attribute out.
        {"no password",
         "DEMO",
         "demo",
         "",
         CWendraControl::kLoginRefused,
         {{3006, "profile error 3 (11) incomplete access data"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewires, so a profile loaded by an earlier case cannot make IsLoaded true
        // below.
        Wire(demo_->ClientConfig());
        // This recorder belongs to one case, and its reports are compared with that case's
        // expected errors only.
        RecordedErrors errors;
        // GetProfile is called directly with the case's access data, not through LoginAs, so the
        // data object's stored access data play no part.
        EXPECT_EQ(control_->GetProfile(data_->GetProfile(), c.company, c.user, c.password), c.result);
        EXPECT_EQ(errors.Reports(), c.errors);
        EXPECT_EQ(data_->GetProfile().IsLoaded(), c.result == CWendraControl::kLoginOk);
    }
}

TEST_F(ServicesAgainstRefServer, ClosedPortIsUnreachable) {
    // The test finds this port free and leaves it unbound, so the login's connection to it fails.
    const std::string port = std::to_string(PickFreeLoopbackPort());
    const std::string closed = "http://127.0.0.1:" + port;
    // A client configuration whose services name the closed address, written into the test's
    // folder.
    Wire(demo_->ClientConfigFor(closed, dir_.path()));
    EXPECT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginUnreachable);
    // The transport's own words follow the code, naming the address it could not reach.
    ASSERT_EQ(errors_.Reports().size(), 1u);
    EXPECT_EQ(errors_.Reports()[0].first, 3005);
    // The report starts with a fixed prefix. The transport's message that follows must name the
    // host and port it could not reach.
    EXPECT_TRUE(errors_.Reports()[0].second.starts_with("profile error 1 (629) "))
        << errors_.Reports()[0].second;
    EXPECT_NE(errors_.Reports()[0].second.find("127.0.0.1 port " + port), std::string::npos)
        << errors_.Reports()[0].second;
    // The forgot-password page needs the services as well: nothing is shown.
    EXPECT_EQ(control_->ForgotPassword(), CWendraControl::kLoginUnreachable);
    EXPECT_TRUE(frontEnd_.dialogs.empty());
    // ForgotPassword adds the second report, and no dialog is shown.
    EXPECT_EQ(errors_.Reports().size(), 2u);
    EXPECT_FALSE(UseInternetAccess());
}

// ---- through a proxy with Basic authentication ----

TEST_F(ServicesAgainstRefServer, ProxyAsksForInternetAccessDataAndPassesTheServices) {
    if (TinyproxyServer::Binary().empty()) GTEST_SKIP() << "tinyproxy is not installed";
    // A proxy that demands Basic authentication with this user name and password.
    TinyproxyServer proxy("wendra", "Pr0xy-Pass");
    // NoProxySettings removed no_proxy and NO_PROXY: nothing exempts 127.0.0.1 from the proxy.
    const ScopedEnv viaProxy("http_proxy", proxy.Url());
    const std::string profileUrl = Base() + "/getmyprofile";
    // Settling first keeps a late line from an earlier test out of the baseline.
    SettledLog();
    const std::size_t logins = Log(" POST /getmyprofile ");

    // No internet access data: 407, the retry without data 407 again.
    EXPECT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginProxyAuthentication);
    EXPECT_TRUE(UseInternetAccess());
    EXPECT_EQ(errors_.Reports(), Errors{});
    // Both posts, the first one and the retry, are stopped by the proxy, so none reaches the
    // server.
    EXPECT_EQ(ProxyRequests(proxy, "POST", profileUrl), 2u);
    const Strings notes = notes_.Lines();
    // Two 407 answers produce exactly one warning.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "WARNING|proxy authentication required"), 1);

    // tinyproxy 1.11 answers wrong access data with 401 (its own WWW-Authenticate), not 407: the
    // client takes that as the services' answer and reports them out of reach.
    data_->SetInternetUserName("wendra");
    data_->SetInternetPassword("wrong");
    EXPECT_EQ(control_->Login(), CWendraControl::kLoginUnreachable);
    EXPECT_EQ(errors_.Reports(), (Errors{{3005, "profile error 1 (401) "}}));
    // Two more posts through the proxy make 2 + 2 = 4.
    EXPECT_EQ(ProxyRequests(proxy, "POST", profileUrl), 4u);
    SettledLog();
    EXPECT_EQ(Log(" POST /getmyprofile "), logins);  // the server saw none of them

    // The right data: the proxy asks, the retry carries them and the login reaches the server.
    data_->SetInternetPassword("Pr0xy-Pass");
    ASSERT_EQ(control_->Login(), CWendraControl::kLoginOk);
    // Two more make 4 + 2 = 6, and exactly one login reaches the server.
    EXPECT_EQ(ProxyRequests(proxy, "POST", profileUrl), 6u);
    EXPECT_EQ(WaitForLog(" POST /getmyprofile 200 ", logins + 1), logins + 1);
    EXPECT_EQ(ProfileUrl("ticket_access"), Base() + "/ticket");

    // The internet access is in use: the ticket and the update description pass the proxy too.
    std::string href;
    std::string ticket;
    ASSERT_EQ(Ticket("orva_download", true, href, ticket), CWendraControl::kLoginOk);
    EXPECT_TRUE(IsTicketText(ticket)) << ticket;
    // As with the login, the ticket request crosses the proxy twice for one ticket.
    EXPECT_EQ(ProxyRequests(proxy, "POST", Base() + "/ticket?key=1&iv="), 2u);
    EXPECT_EQ(control_->LoadDescriptions({"catalogue"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(ProxyRequests(proxy, "GET", Base() + "/updatedescription?service=orva_download&ticket="), 2u);
    // The one report is still the one left by the wrong proxy password.
    EXPECT_EQ(errors_.Reports().size(), 1u);
}

// ---- tickets ----

TEST_F(ServicesAgainstRefServer, TicketOutcomes) {
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    struct Case {
        const char* name;
        std::string service;
        bool withAccessData;
        std::string password;
        int result;
        std::string logNote;  // of the server's log line
        Errors errors;
    };
    // A result of 0 is a ticket. A result of 3 is a refusal whose logref number becomes the text
    // of error 3001, and the server's log line names the same logref.
    const Case cases[] = {
        {"download service", "orva_download", true, "demo", 0, "[ticket for orva_download (DEMO/demo)]", {}},
        {"forgot-password service, anonymous",
         "password_forgotten",
         false,
         "",
         0,
         "[ticket for password_forgotten (anonymous)]",
         {}},
        {"wrong password",
         "orva_download",
         true,
         "wrong",
         3,
         "[logref 14 unknown account or wrong password]",
         {{3001, "14"}}},
        {"unknown service",
         "no_such_service",
         true,
         "demo",
         3,
         "[logref 15 unknown service]",
         {{3001, "15"}}},
        {"the ticket service itself",
         "ticket_access",
         true,
         "demo",
         3,
         "[logref 15 unknown service]",
         {{3001, "15"}}},
        {"download service, anonymous",
         "orva_download",
         false,
         "",
         3,
         "[logref 17 anonymous request for this service]",
         {{3001, "17"}}},
    };
    // Tickets of the successful cases, in case order: the download ticket first, then the
    // forgot-password one.
    Strings tickets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedErrors errors;
        // Only the password changes between cases; the company and user from the login stay.
        data_->SetPassword(c.password);
        const std::size_t before = Log(c.logNote);
        // Both start as "stale", so a success must overwrite them. After a refusal they are not
        // checked.
        std::string href = "stale";
        std::string ticket = "stale";
        EXPECT_EQ(Ticket(c.service, c.withAccessData, href, ticket), c.result);
        EXPECT_EQ(errors.Reports(), c.errors);
        // Each case counts its own log note before the request and waits for one more line with
        // it.
        EXPECT_GE(WaitForLog(c.logNote, before + 1), before + 1);
        EXPECT_FALSE(UseInternetAccess());
        if (c.result != 0) continue;
        EXPECT_TRUE(IsTicketText(ticket)) << ticket;
        tickets.push_back(ticket);
        EXPECT_EQ(href, Base() + (c.service == "orva_download" ? "/updatedescription" : "/forgotpassword"));
    }
    ASSERT_EQ(tickets.size(), 2u);
    // Two tickets, each from a different service, must differ.
    EXPECT_NE(tickets[0], tickets[1]);

    // The download ticket opens the update description. The forgot-password ticket is refused with
    // 403; a text request hands such a page over as its answer, and it is no update description.
    data_->SelectVariant("catalogue");
    std::string answer;
    EXPECT_TRUE(control_->RequestUpdateDescription(Base() + "/updatedescription", tickets[0], answer));
    EXPECT_TRUE(data_->ParseUpdateDescription(answer));
    EXPECT_EQ(data_->GetCurrentVariantData().GetUpdates().GetEntityName(), "orva.catalogue.2026.4");
    // The server logs the ticket as ***, so this refusal line is the same whichever ticket was
    // sent.
    const std::string refusal =
        "GET /updatedescription?service=orva_download&ticket=***&entity=orva.catalogue.2026.4;0&all=1 403 ";
    const std::size_t refusals = Log(refusal);
    // The request itself succeeds, with the 403 page as its answer; only the parse fails.
    EXPECT_TRUE(control_->RequestUpdateDescription(Base() + "/updatedescription", tickets[1], answer));
    EXPECT_FALSE(data_->ParseUpdateDescription(answer)) << answer;
    EXPECT_EQ(WaitForLog(refusal, refusals + 1), refusals + 1);
}

// A catalogue the server cannot read is the server's trouble: a logref above 200000.
TEST_F(ServicesAgainstRefServer, ServerTroubleLogrefIsAServerProblem) {
    // A copy of the demo catalogue, so it can be broken without touching the shared one.
    const fs::path copy = dir_ / "catalogue";
    fs::create_directories(copy);
    fs::copy_file(demo_->Catalogue() / "catalogue.xml", copy / "catalogue.xml");
    fs::copy(demo_->Catalogue() / "descriptions", copy / "descriptions", fs::copy_options::recursive);
    // A second server over the copy, with its own base address.
    RefServerProcess broken(copy);
    // The login still goes to the shared server. Only the ticket address is pointed at the broken
    // one below.
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    // The truncated catalogue makes the copy unreadable only after the login has succeeded.
    WriteFileBytes(copy / "catalogue.xml", "<catalogue");  // read again at every request

    // The ticket address is set by hand to the broken server, not taken from the profile as Ticket
    // does.
    data_->SetTicketAccess(broken.BaseUrl() + "/ticket");
    ASSERT_TRUE(control_->PrepareTicketRequest("orva_download", true, {}));
    std::string href;
    std::string ticket;
    EXPECT_EQ(control_->RequestTicket(href, ticket), CWendraControl::kLoginServerProblem);
    EXPECT_EQ(errors_.Reports(), (Errors{{3001, "200001"}}));
    EXPECT_EQ(WaitForRequestLogLines(broken, "[logref 200001", 1), 1u);
}

// ---- update descriptions ----

TEST_F(ServicesAgainstRefServer, DescriptionsOfEveryVariantFollowTheOfferRules) {
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    data_->SetSelectedVariants(kVariants);
    std::vector<std::string> entities;
    std::vector<std::vector<StoredUpdate>> stored;
    std::vector<std::size_t> asked;
    // The server's log line for a full listing of one entity answered with 200, with the ticket
    // masked.
    const auto requestOf = [](const std::string& entity) {
        return "GET /updatedescription?service=orva_download&ticket=***&entity=" + entity + ";0&all=1 200 ";
    };
    SettledLog();
    for (const std::string& variant : kVariants) {
        // emplace_back gives StoredUpdates a fresh string for the entity name, so entities[i],
        // stored[i] and asked[i] all belong to kVariants[i].
        stored.push_back(StoredUpdates(demo_->Catalogue(), variant, entities.emplace_back()));
        asked.push_back(Log(requestOf(entities.back())));
    }
    // Baselines for tickets, description requests and beta requests, taken before loading.
    const std::size_t tickets = Log(" POST /ticket?key=1&iv=");
    const std::size_t descriptions = Log(" GET /updatedescription?");
    const std::size_t betaRequests = Log("&beta=1 200 ");

    ASSERT_EQ(control_->LoadDescriptions(kVariants), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(errors_.Reports(), Errors{});

    Strings superseded;
    for (std::size_t i = 0; i < kVariants.size(); ++i) {
        const std::string& variant = kVariants[i];
        const std::string& entity = entities[i];
        SCOPED_TRACE(variant);
        // Each entity is asked for exactly once more.
        EXPECT_EQ(WaitForLog(requestOf(entity), asked[i] + 1), asked[i] + 1);
        const CWendraVariantData* data = data_->FindVariantData(variant);
        ASSERT_NE(data, nullptr);
        const CSecureUpdateDescriptionArray& updates = data->GetUpdates();
        EXPECT_TRUE(updates.IsComplete());
        EXPECT_EQ(updates.GetEntityName(), entity);
        EXPECT_EQ(updates.GetLevel(), 2);
        // The beta release is not even listed without beta; the offline one is listed.
        ASSERT_EQ(updates.GetSize(), 3u);
        // Listed by target level: 1 first and 3 last, with 3 marked offline.
        EXPECT_EQ(updates.GetAt(0).to, 1);
        EXPECT_EQ(updates.GetAt(2).to, 3);
        EXPECT_EQ(updates.GetAt(2).status, CSecureUpdateDescription::kStatusOffline);

        // The offer is the online update from 0 to 2. It is checked field by field against the
        // stored entry for level 2.
        const CSecureUpdateDescription* offered = updates.GetOffered();
        ASSERT_NE(offered, nullptr);
        const StoredUpdate& level2 = StoredTo(stored[i], 2);
        EXPECT_EQ(offered->from, 0);
        EXPECT_EQ(offered->to, 2);
        EXPECT_TRUE(offered->IsOnline());
        // The address is the base address plus the catalogue's relative uri.
        EXPECT_EQ(offered->address, Base() + "/" + level2.uri);
        EXPECT_EQ(std::to_string(offered->size), level2.size);
        EXPECT_EQ(offered->digest, level2.md5);
        EXPECT_EQ(offered->key, level2.key);
        EXPECT_EQ(offered->fileName, level2.filename);
        EXPECT_EQ(offered->provided, level2.provided);
        EXPECT_EQ(offered->released, level2.released);
        // For every variant, its level-1 file is expected as superseded, in the order of
        // kVariants.
        superseded.push_back(StoredTo(stored[i], 1).filename);
    }
    Strings names;
    data_->GetSupersededFileNames(names);
    EXPECT_EQ(names, superseded);
    // One ticket and one description request per variant makes three of each.
    EXPECT_EQ(WaitForLog(" POST /ticket?key=1&iv=", tickets + 3), tickets + 3);
    EXPECT_EQ(WaitForLog(" GET /updatedescription?", descriptions + 3), descriptions + 3);
    // Without SetBeta, no request asked for beta.
    EXPECT_EQ(Log("&beta=1 200 "), betaRequests);

    // Complete descriptions are not asked for again: not one more request.
    const std::size_t requests = SettledLog();
    EXPECT_EQ(control_->LoadDescriptions(kVariants), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(SettledLog(), requests);
    EXPECT_EQ(errors_.Reports(), Errors{});
}

TEST_F(ServicesAgainstRefServer, BetaUpdateOfferedOnlyWithBeta) {
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    // With beta set, the description request carries &beta=1, as the log line counted below shows.
    data_->SetBeta(true);
    data_->SetSelectedVariants({"brand-north"});
    SettledLog();
    const std::size_t before = Log("&all=1&beta=1 200 ");
    ASSERT_EQ(control_->LoadDescriptions({"brand-north"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(WaitForLog("&all=1&beta=1 200 ", before + 1), before + 1);

    std::string entity;
    const std::vector<StoredUpdate> stored = StoredUpdates(demo_->Catalogue(), "brand-north", entity);
    data_->SelectVariant("brand-north");
    CSecureUpdateDescription offered;
    ASSERT_TRUE(data_->GetOfferedDescription(offered));
    // With beta, the offer is the beta release at level 4, and all four updates are listed.
    EXPECT_EQ(offered.to, 4);
    EXPECT_EQ(offered.released, "beta");
    EXPECT_EQ(offered.key, StoredTo(stored, 4).key);
    EXPECT_EQ(data_->GetCurrentVariantData().GetUpdates().GetSize(), 4u);
    // Every released online update below it is superseded; the offline one is never a file.
    Strings names;
    data_->GetSupersededFileNames(names);
    EXPECT_EQ(names, (Strings{StoredTo(stored, 1).filename, StoredTo(stored, 2).filename}));
    EXPECT_EQ(errors_.Reports(), Errors{});
}

// ---- the forgot-password page ----

TEST_F(ServicesAgainstRefServer, ForgotPasswordPostDataOpensThePage) {
    if (FindExecutable("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    // Both languages use the same server. Each pass rewires with its language.
    for (const std::string language : {"en", "de"}) {
        SCOPED_TRACE(language);
        Wire(demo_->ClientConfig(), language);
        // The front end is a fixture member that Wire does not replace, so dialogs from the
        // previous language are cleared by hand.
        frontEnd_.dialogs.clear();
        const std::size_t anonymous = Log("[ticket for password_forgotten (anonymous)]");
        // Nobody logged in: the addresses come from an anonymous profile.
        ASSERT_EQ(control_->ForgotPassword(), CWendraControl::kLoginOk);
        ASSERT_EQ(frontEnd_.dialogs.size(), 1u);
        const CHtmlDialogRequest& dialog = frontEnd_.dialogs[0];
        EXPECT_EQ(dialog.url, Base() + "/forgotpassword");
        // The page is posted as a form, and the dialog's text is the anonymous ticket.
        EXPECT_EQ(dialog.postMode, CHtmlDialogRequest::kPostForm);
        const std::string& ticket = dialog.text;
        ASSERT_TRUE(IsTicketText(ticket)) << ticket;
        EXPECT_GE(WaitForLog("[ticket for password_forgotten (anonymous)]", anonymous + 1), anonymous + 1);
        // The forgot-password path leaves the profile unloaded.
        EXPECT_FALSE(data_->GetProfile().IsLoaded());

        // The invocation the dialog is expected to post, with CRLF line breaks and with the ticket
        // and language inserted.
        const std::string invocation =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xmlinvocation\r\n"
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
            "xsi:noNamespaceSchemaLocation=\"https://schemas.orva-parts.example/tevlan/"
            "tevlan-forward-invocation-1.0.xsd\">\r\n"
            "<authenticationData account=\"\" user=\"\" password=\"\" ticket=\"" +
            ticket + "\"></authenticationData><vintor language=\"" + language +
            "\"></vintor><forward>forgotPassword</forward></xmlinvocation>";
        // The form encoding of another make: Python's.
        WriteFileBytes(dir_ / "invocation.xml", invocation);
        // Python's quote_plus encodes the file's bytes after "content=" into post.txt. Comparing
        // that with postData checks the client's form encoding against an encoder it does not
        // share.
        ASSERT_EQ(RunShell("python3 -c 'import sys, urllib.parse; sys.stdout.write(\"content=\" + "
                           "urllib.parse.quote_plus(open(sys.argv[1], \"rb\").read()))' " +
                           ShellQuote((dir_ / "invocation.xml").string()) + " > " +
                           ShellQuote((dir_ / "post.txt").string())),
                  0);
        EXPECT_EQ(dialog.postData, ReadFileBytes(dir_ / "post.txt"));

        // Posted as the dialog posts it, the page shows the invocation decoded and its language.
        httplib::Client client(Base());
        client.set_connection_timeout(5);
        const auto page =
            client.Post("/forgotpassword", dialog.postData, "application/x-www-form-urlencoded");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // The page echoes the language, the forward, the ticket's validity and the invocation as
        // XML-escaped text.
        EXPECT_NE(page->body.find("<html lang=\"" + language + "\">"), std::string::npos) << page->body;
        EXPECT_EQ(Between(page->body, "<span id=\"language\">", "</span>"), language);
        EXPECT_EQ(Between(page->body, "<span id=\"forward\">", "</span>"), "forgotPassword");
        EXPECT_EQ(Between(page->body, "<span id=\"ticket\">", "</span>"), "valid");
        EXPECT_EQ(Between(page->body, "<pre id=\"invocation\">", "</pre>"), XmlEscaped(invocation));
    }
    EXPECT_EQ(errors_.Reports(), Errors{});
}

// ---- an update packaged by the maker ----

TEST_F(ServicesAgainstRefServer, PackagedUpdateIsOffered) {
    // The package command creates this folder as a fresh catalogue, separate from the demo.
    const fs::path catalogue = dir_ / "fresh";
    const fs::path archive = dir_ / "content.7z";
    // 50000 characters from RandomText serve as the archive's content.
    WriteFileBytes(archive, RandomText(50000, 7));
    const fs::path printed = dir_ / "package.out";
    // wendra-publish packages the archive as brand-south's update to level 3 and prints its update
    // element into package.out.
    ASSERT_EQ(RunProgram({kPublishBinary, "package", "--catalogue", catalogue.string(), "--variant",
                          "brand-south", "--to", "3", archive.string()},
                         printed),
              0)
        << ReadFileOrEmpty(printed);
    // The new catalogue gets the demo's catalogue.xml, so the login below is accepted by the new
    // server.
    fs::copy_file(demo_->Catalogue() / "catalogue.xml", catalogue / "catalogue.xml");
    const std::string line = ReadFileBytes(printed);
    pugi::xml_document document;
    // The printed output must parse as an XML document whose top element is update.
    ASSERT_TRUE(document.load_string(line.c_str())) << line;
    const pugi::xml_node update = document.child("update");
    ASSERT_TRUE(update) << line;

    RefServerProcess server(catalogue);
    // A client configuration whose services name the new server's address.
    Wire(demo_->ClientConfigFor(server.BaseUrl(), dir_.path()));
    ASSERT_EQ(LoginAs("DEMO", "demo", "demo"), CWendraControl::kLoginOk);
    EXPECT_EQ(ProfileUrl("orva_download"), server.BaseUrl() + "/updatedescription");
    ASSERT_EQ(control_->LoadDescriptions({"brand-south"}), CWendraControl::kDescriptionsLoaded);
    EXPECT_EQ(errors_.Reports(), Errors{});

    CSecureUpdateDescription offered;
    ASSERT_TRUE(data_->GetOfferedDescription(offered));
    EXPECT_EQ(offered.from, 0);
    EXPECT_EQ(offered.to, 3);
    EXPECT_EQ(std::to_string(offered.size), update.attribute("size").value());
    EXPECT_EQ(offered.digest, update.attribute("md5").value());
    EXPECT_EQ(offered.key, update.attribute("key").value());
    EXPECT_EQ(offered.fileName, update.attribute("filename").value());
    EXPECT_EQ(offered.address, server.BaseUrl() + "/" + update.attribute("uri").value());
    // The offered key is exactly 40 characters long.
    EXPECT_EQ(offered.key.size(), 40u);
    // The size is that of the stored file under the catalogue.
    EXPECT_EQ(offered.size, fs::file_size(catalogue / update.attribute("uri").value()));
    // md5sum -c checks the offered digest against the archive given to the tool, not against the
    // stored file.
    EXPECT_EQ(
        RunShell("echo " + offered.digest + "  " + ShellQuote(archive.string()) + " | md5sum -c --status"),
        0);

    // The offered address serves the stored file.
    const auto file = server.Client()->Get(offered.address.substr(server.BaseUrl().size()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_TRUE(file->body == ReadFileBytes(catalogue / update.attribute("uri").value()));
}

}  // namespace
}  // namespace wendra::test
