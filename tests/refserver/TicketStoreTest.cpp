#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "TicketStore.h"

namespace wendra::refserver {
namespace {

using namespace std::chrono_literals;

TEST(TicketStore, TicketsAreBoundToTheirServiceAndExpire) {
    TicketStore store(300ms, 100);
    std::string a;
    std::string b;
    ASSERT_EQ(store.Issue("orva_download", a), TicketStore::IssueResult::kIssued);
    ASSERT_EQ(store.Issue("password_forgotten", b), TicketStore::IssueResult::kIssued);
    EXPECT_EQ(store.ServiceOf(a), "orva_download");
    EXPECT_EQ(store.ServiceOf(a), "orva_download") << "a ticket serves more than one request";
    EXPECT_EQ(store.ServiceOf(b), "password_forgotten");
    EXPECT_FALSE(store.ServiceOf("00112233445566778899AABBCCDDEEFF"));
    EXPECT_FALSE(store.ServiceOf(""));
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(store.ServiceOf(a));
    EXPECT_FALSE(store.ServiceOf(b));
}

// A full store refuses new tickets until old ones expire: requests cannot grow it without bound.
TEST(TicketStore, FullStoreRefusesUntilTicketsExpire) {
    TicketStore store(300ms, 3);
    std::set<std::string> issued;
    for (int i = 0; i < 3; ++i) {
        std::string ticket;
        ASSERT_EQ(store.Issue("s", ticket), TicketStore::IssueResult::kIssued);
        EXPECT_EQ(ticket.size(), 32u);
        issued.insert(ticket);
    }
    EXPECT_EQ(issued.size(), 3u);
    std::string refused = "unchanged";
    EXPECT_EQ(store.Issue("s", refused), TicketStore::IssueResult::kFull);
    std::this_thread::sleep_for(400ms);
    std::string fresh;
    EXPECT_EQ(store.Issue("s", fresh), TicketStore::IssueResult::kIssued);
    EXPECT_EQ(issued.count(fresh), 0u);
}

}  // namespace
}  // namespace wendra::refserver
