/*
 * Checks the reference server's update description endpoint. Each test first gets a ticket from
 * the ticket endpoint through TicketExchange.h, then sends GET /updatedescription with service,
 * ticket, entity as "name;level" and the optional all and beta flags, and reads the XML answer
 * with pugixml. One server over the shared demo catalogue serves the suite. The last test starts
 * its own server on a private copy of the catalogue, because it adds a package to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "refserver/TicketExchange.h"
#include "support/RefServerProcess.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// Entity name in the demo catalogue; each query appends ";level" to it.
const std::string kEntity = "orva.catalogue.2026.4";

// Attributes of one update element, in the form the assertions compare.
struct Listed {
    int from;
    int to;
    std::string status;
    std::string released;
};

class UpdateDescriptionServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<RefServerProcess>(SharedDemoCatalogue()); }
    static void TearDownTestSuite() { server_.reset(); }

    // Uses EXPECT, not ASSERT, because the function returns a value. A failed ticket request is
    // reported and the empty ticket is still returned, so the following request runs and is
    // refused.
    static std::string Ticket(const std::string& service, bool withAuth) {
        TicketFields fields;
        fields.service = service;
        fields.withAuth = withAuth;
        auto client = server_->Client();
        const std::string ticket = TicketOf(PostTicketRequest(*client, TicketRequestDocument(fields)));
        EXPECT_FALSE(ticket.empty());
        return ticket;
    }

    // The query is appended without any encoding, so the ";" of the entity goes out as written.
    static httplib::Result Get(const std::string& query) {
        return server_->Client()->Get(("/updatedescription?" + query).c_str());
    }

    // Keeps document order, which the tests index into. pugixml's as_int gives 0 for a missing
    // from or to attribute.
    static std::vector<Listed> Updates(const pugi::xml_node& forEntity) {
        std::vector<Listed> updates;
        for (const pugi::xml_node u : forEntity.children("update"))
            updates.push_back({u.attribute("from").as_int(), u.attribute("to").as_int(),
                               u.attribute("status").value(), u.attribute("released").value()});
        return updates;
    }

    static std::unique_ptr<RefServerProcess> server_;
};

std::unique_ptr<RefServerProcess> UpdateDescriptionServiceTest::server_;

// Without beta the list has three updates, to 1, 2 and 3, the third marked offline. The for-entity
// level is 2.
TEST_F(UpdateDescriptionServiceTest, ListsOnlineAndOfflineUpdatesWithoutBeta) {
    const auto result = Get("service=orva_download&ticket=" + Ticket("orva_download", true) +
                            "&entity=" + kEntity + ";0&all=1");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    // rfind at position 0 is a prefix check, so a Content-Type that carries a charset after
    // "text/xml" also passes.
    EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/xml", 0), 0u);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(result->body.c_str()));
    const pugi::xml_node root = document.first_child();
    EXPECT_STREQ(root.attribute("service").value(), "orva_download");
    // Only the length of the date is checked, not its value.
    EXPECT_EQ(std::string(root.attribute("date").value()).size(), 10u);
    const pugi::xml_node forEntity = root.child("for-entity");
    EXPECT_EQ(std::string(forEntity.attribute("name").value()), kEntity);
    EXPECT_EQ(forEntity.attribute("level").as_int(), 2);
    const std::vector<Listed> updates = Updates(forEntity);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].to, 1);
    EXPECT_EQ(updates[1].to, 2);
    EXPECT_EQ(updates[2].to, 3);
    EXPECT_EQ(updates[2].status, "offline");
    for (const Listed& u : updates)
        EXPECT_NE(u.released, "beta");
}

// beta=1 keeps the three updates and appends a fourth, to level 4, online and released as beta.
TEST_F(UpdateDescriptionServiceTest, BetaRequestAddsTheBetaUpdate) {
    const auto result = Get("service=orva_download&ticket=" + Ticket("orva_download", true) +
                            "&entity=" + kEntity + ";0&all=1&beta=1");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(result->body.c_str()));
    const std::vector<Listed> updates = Updates(document.first_child().child("for-entity"));
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[3].to, 4);
    EXPECT_EQ(updates[3].status, "online");
    EXPECT_EQ(updates[3].released, "beta");
}

// Addresses are absolute under the server's own base and lead to files of the announced size.
TEST_F(UpdateDescriptionServiceTest, AddressesAreAbsoluteAndServed) {
    // A brand variant with beta on: each online update's uri must start with the server's base and
    // /files/.
    const auto result = Get("service=orva_download&ticket=" + Ticket("orva_download", true) +
                            "&entity=orva.brand-south.2026.4;0&all=1&beta=1");
    ASSERT_TRUE(result);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(result->body.c_str()));
    int online = 0;
    for (const pugi::xml_node u : document.first_child().child("for-entity").children("update")) {
        if (std::string(u.attribute("status").value()) != "online") continue;
        ++online;
        const std::string uri = u.attribute("uri").value();
        ASSERT_EQ(uri.rfind(server_->BaseUrl() + "/files/", 0), 0u) << uri;
        // Cutting the base off the uri leaves the path, which the server's own client then
        // fetches. The body length must equal the size attribute.
        const auto file = server_->Client()->Get(uri.substr(server_->BaseUrl().size()).c_str());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200);
        EXPECT_EQ(file->body.size(), u.attribute("size").as_ullong());
    }
    // Offline updates are skipped above, so exactly three online ones must have been checked.
    EXPECT_EQ(online, 3);
}

// One ticket serves both requests.
TEST_F(UpdateDescriptionServiceTest, WithoutAllOnlyUpdatesFromTheClientsLevel) {
    const std::string ticket = Ticket("orva_download", true);
    const auto fromZero = Get("service=orva_download&ticket=" + ticket + "&entity=" + kEntity + ";0");
    const auto fromTwo = Get("service=orva_download&ticket=" + ticket + "&entity=" + kEntity + ";2");
    ASSERT_TRUE(fromZero && fromTwo);
    pugi::xml_document zero;
    pugi::xml_document two;
    ASSERT_TRUE(zero.load_string(fromZero->body.c_str()) && two.load_string(fromTwo->body.c_str()));
    EXPECT_EQ(Updates(zero.first_child().child("for-entity")).size(), 3u);
    // Sent from level 2 without all, nothing is listed, yet the for-entity element is still
    // present.
    EXPECT_TRUE(Updates(two.first_child().child("for-entity")).empty());
    EXPECT_TRUE(two.first_child().child("for-entity"));
}

// Tickets are bound to a service. A forgot-password ticket, an unknown ticket, or a download
// ticket sent with another service name all get 403. An unknown entity gets 404. A level that is
// not a number, a missing ticket or a missing entity gets 400.
TEST_F(UpdateDescriptionServiceTest, RefusesWhatItCannotAnswer) {
    const std::string ticket = Ticket("orva_download", true);
    const std::string forgotTicket = Ticket("password_forgotten", false);
    struct Case {
        std::string query;
        int status;
    } cases[] = {
        {"service=orva_download&ticket=" + forgotTicket + "&entity=" + kEntity + ";0&all=1", 403},
        {"service=orva_download&ticket=00112233445566778899AABBCCDDEEFF&entity=" + kEntity + ";0&all=1", 403},
        {"service=password_forgotten&ticket=" + ticket + "&entity=" + kEntity + ";0&all=1", 403},
        {"service=orva_download&ticket=" + ticket + "&entity=orva.unknown.2026.4;0&all=1", 404},
        {"service=orva_download&ticket=" + ticket + "&entity=" + kEntity + ";x&all=1", 400},
        {"service=orva_download&entity=" + kEntity + ";0&all=1", 400},
        {"service=orva_download&ticket=" + ticket + "&all=1", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto result = Get(c.query);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
    }
}

// The server reads the catalogue at every request: what wendra-publish adds is served at once.
TEST_F(UpdateDescriptionServiceTest, PackagedUpdateIsServedWithoutRestart) {
    // A private catalogue and server, so the level-5 package never reaches the shared demo
    // catalogue.
    TempDir dir("wendra-live-catalogue");
    const std::filesystem::path catalogue = CopyCatalogueSettings(dir / "catalogue");
    RefServerProcess server(catalogue);
    WriteFileBytes(dir / "a.7z", "not really an archive, but bytes to serve");
    // The publish tool must exit with 0 after packaging a.7z as an update to level 5 of
    // brand-north. Its output is discarded.
    ASSERT_EQ(
        RunShell(ShellQuote(kPublishBinary) + " package --catalogue " + ShellQuote(catalogue.string()) +
                 " --variant brand-north --to 5 " + ShellQuote((dir / "a.7z").string()) + " >/dev/null"),
        0);
    TicketFields fields;
    auto client = server.Client();
    // Default fields ask, with the demo access data and a signature, for an orva_download ticket.
    const std::string ticket = TicketOf(PostTicketRequest(*client, TicketRequestDocument(fields)));
    const auto result = client->Get(("/updatedescription?service=orva_download&ticket=" + ticket +
                                     "&entity=orva.brand-north.2026.4;0&all=1")
                                        .c_str());
    ASSERT_TRUE(result);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(result->body.c_str()));
    const pugi::xml_node forEntity = document.first_child().child("for-entity");
    // The new update raises the entity's level to 5 in the very next answer, with no restart of
    // the server.
    EXPECT_EQ(forEntity.attribute("level").as_int(), 5);
    EXPECT_TRUE(forEntity.find_child_by_attribute("update", "to", "5"));
}

}  // namespace
}  // namespace wendra::test
