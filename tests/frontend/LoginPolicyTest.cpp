// What comes after a login, for the access page and the console alike.
#include <gtest/gtest.h>

#include "core/LoginResult.h"
#include "frontend/LoginPolicy.h"

namespace wendra::frontend {
namespace {

using Next = CLoginPolicy::Next;

TEST(LoginPolicy, EachResultAsksForItsData) {
    // The numbers are what the controller returns.
    const struct {
        int code;
        Next next;
    } cases[] = {
        {0, Next::kGoOn},
        {1, Next::kAskAccessData},          // a field was empty
        {2, Next::kAskAccessData},          // refused by the profile service
        {3, Next::kFailed},                 // the service could not be reached
        {4, Next::kAskInternetAccessData},  // the proxy wants its own access data
        {5, Next::kFailed},                 // problem with the server
        {6, Next::kFailed},                 // the request could not be prepared
        {-1, Next::kFailed},
        {7, Next::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CLoginPolicy::ForResult(c.code), c.next);
        // The first attempt of a fresh policy decides by the result alone.
        CLoginPolicy policy;
        EXPECT_EQ(policy.After(c.code), c.next);
        EXPECT_EQ(policy.GetAttempts(), 1);
    }
}

TEST(LoginPolicy, APersonGetsThreeAttempts) {
    CLoginPolicy policy;
    EXPECT_EQ(policy.After(LoginResult::Refused), Next::kAskAccessData);
    EXPECT_EQ(policy.After(LoginResult::ProxyAuthentication), Next::kAskInternetAccessData);
    EXPECT_EQ(policy.After(LoginResult::Refused), Next::kFailed);
    EXPECT_EQ(policy.GetAttempts(), 3);
}

TEST(LoginPolicy, SuccessCountsOnTheLastAttempt) {
    CLoginPolicy policy(2);
    EXPECT_EQ(policy.After(LoginResult::MissingAccessData), Next::kAskAccessData);
    EXPECT_EQ(policy.After(LoginResult::Ok), Next::kGoOn);
}

TEST(LoginPolicy, WithoutALimitTheUserMayTryOnAndOn) {
    CLoginPolicy policy(CLoginPolicy::kUnlimited);
    for (int attempt = 1; attempt <= 20; ++attempt)
        ASSERT_EQ(policy.After(LoginResult::Refused), Next::kAskAccessData) << attempt;
    EXPECT_EQ(policy.After(LoginResult::Unreachable), Next::kFailed);
    EXPECT_EQ(policy.After(LoginResult::Ok), Next::kGoOn);
}

TEST(LoginPolicy, ASingleAttemptAsksForNothing) {
    CLoginPolicy policy(1);
    EXPECT_EQ(policy.After(LoginResult::ProxyAuthentication), Next::kFailed);
}

}  // namespace
}  // namespace wendra::frontend
