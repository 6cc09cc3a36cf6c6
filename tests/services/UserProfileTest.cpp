// The profile's two look-ups: service URLs and values by path.
#include <gtest/gtest.h>

#include <string>

#include "services/UserProfile.h"

namespace wendra {
namespace {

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

struct UrlCase {
    const char* service;
    bool found;
    const char* url;
};

class ServiceUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ServiceUrl, Table) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    std::string url = "untouched";
    EXPECT_EQ(profile.GetServiceUrl(GetParam().service, url), GetParam().found);
    EXPECT_EQ(url, GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceUrl,
                         ::testing::Values(UrlCase{"ticket_access", true, "https://tickets/t"},
                                           UrlCase{"orva_download", true, "https://updates/u"},
                                           UrlCase{"no_url", false, "untouched"},
                                           UrlCase{"empty_url", true, ""},
                                           UrlCase{"unknown", false, "untouched"},
                                           UrlCase{"o'brien", true, "https://quoted/q"},
                                           UrlCase{"x' or @name='ticket_access", false, "untouched"}));

TEST(UserProfile, ValuesByPathFromTheRoot) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    std::string text = "untouched";
    EXPECT_TRUE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "2026.5");
    EXPECT_TRUE(profile.GetValue("authorization/service[@name='ticket_access']/@available", text));
    EXPECT_EQ(text, "true");
    text = "untouched";
    EXPECT_FALSE(profile.GetValue("account/missing", text));
    EXPECT_FALSE(profile.GetValue("not a [valid path", text));
    EXPECT_EQ(text, "untouched");
}

TEST(UserProfile, NothingBeforeAProfileIsLoaded) {
    CUserProfile profile;
    EXPECT_FALSE(profile.IsLoaded());
    std::string text = "untouched";
    EXPECT_FALSE(profile.GetServiceUrl("ticket_access", text));
    EXPECT_FALSE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "untouched");
}

TEST(UserProfile, ALaterAnswerReplacesTheDocument) {
    CUserProfile profile;
    ASSERT_TRUE(profile.LoadDocument(kAnswer));
    ASSERT_TRUE(profile.LoadDocument("<p><account><version>3</version></account></p>"));
    std::string text;
    EXPECT_TRUE(profile.GetValue("account/version", text));
    EXPECT_EQ(text, "3");
    EXPECT_FALSE(profile.GetServiceUrl("ticket_access", text));
}

}  // namespace
}  // namespace wendra
