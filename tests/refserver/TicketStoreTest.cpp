#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "TicketStore.h"

namespace wendra::refserver {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand, so that expiry is checked without sleeping.
struct ManualClock {
    TicketStore::Clock::time_point now{};
    TicketStore::Now Reader() {
        return [this] { return now; };
    }
};

TEST(TicketStore, TicketsAreBoundToTheirServiceAndExpire) {
    ManualClock clock;
    TicketStore store(300ms, 100, clock.Reader());
    std::string a;
    std::string b;
    ASSERT_EQ(store.Issue("orva_download", a), TicketStore::IssueResult::kIssued);
    ASSERT_EQ(store.Issue("password_forgotten", b), TicketStore::IssueResult::kIssued);
    EXPECT_EQ(store.ServiceOf(a), "orva_download");
    EXPECT_EQ(store.ServiceOf(a), "orva_download") << "a ticket serves more than one request";
    EXPECT_EQ(store.ServiceOf(b), "password_forgotten");
    EXPECT_FALSE(store.ServiceOf("00112233445566778899AABBCCDDEEFF"));
    EXPECT_FALSE(store.ServiceOf(""));
    clock.now += 299ms;
    EXPECT_EQ(store.ServiceOf(a), "orva_download") << "still valid just before its lifetime ends";
    clock.now += 1ms;
    EXPECT_FALSE(store.ServiceOf(a));
    EXPECT_FALSE(store.ServiceOf(b));
}

// A full store refuses new tickets until old ones expire: requests cannot grow it without bound.
TEST(TicketStore, FullStoreRefusesUntilTicketsExpire) {
    ManualClock clock;
    TicketStore store(300ms, 3, clock.Reader());
    std::set<std::string> issued;
    for (int i = 0; i < 3; ++i) {
        std::string ticket;
        ASSERT_EQ(store.Issue("s", ticket), TicketStore::IssueResult::kIssued);
        EXPECT_EQ(ticket.size(), 32u);
        issued.insert(ticket);
        clock.now += 10ms;
    }
    EXPECT_EQ(issued.size(), 3u);
    std::string refused = "unchanged";
    EXPECT_EQ(store.Issue("s", refused), TicketStore::IssueResult::kFull);
    EXPECT_EQ(refused, "unchanged");
    // The first ticket has expired, the other two have not: one place is free again.
    clock.now += 271ms;
    std::string fresh;
    EXPECT_EQ(store.Issue("s", fresh), TicketStore::IssueResult::kIssued);
    EXPECT_EQ(issued.count(fresh), 0u);
    std::string another;
    EXPECT_EQ(store.Issue("s", another), TicketStore::IssueResult::kFull);
}

}  // namespace
}  // namespace wendra::refserver
