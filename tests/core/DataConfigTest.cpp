// Configuration-derived values: the update-description address, the entity with its placeholders
// and profile overrides, the beta flag and the flags with defaults.
#include <gtest/gtest.h>

#include <string>

#include "core/DataFixture.h"
#include "services/UserProfile.h"

namespace wendra {
namespace {

using test::DataFixture;

// One row of the address table: the base address, the enforce address, the additional path and the
// exact string JoinDownloadUrl must return for them.
struct UrlCase {
    const char* base;
    const char* enforce;
    const char* additional;
    const char* expected;
};

class DownloadUrl : public ::testing::TestWithParam<UrlCase> {};

// JoinDownloadUrl is static, so the rows need no loaded configuration or fixture.
TEST_P(DownloadUrl, SlashRules) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(CWendraData::JoinDownloadUrl(c.base, c.enforce, c.additional), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadUrl,
                         ::testing::Values(UrlCase{"http://h/a", "", "/b", "http://h/a/b"},
                                           UrlCase{"http://h/a/", "", "/b", "http://h/a/b"},
                                           UrlCase{"http://h/a", "", "b", "http://h/a/b"},
                                           UrlCase{"http://h/a/", "", "b", "http://h/a/b"},
                                           UrlCase{"http://h/a//", "", "//b", "http://h/a///b"},
                                           UrlCase{"", "", "/b", "/b"}, UrlCase{"", "", "b", "b"},
                                           UrlCase{"http://h/a", "", "", "http://h/a"},
                                           UrlCase{"http://h/a", "http://e/x", "/b", "http://e/x"},
                                           UrlCase{"", "http://e/x", "", "http://e/x"},
                                           UrlCase{"", "", "", ""}));

class DataConfig : public DataFixture {};

// Download.URL.Additional sits at the top level, while the enforce key exists only inside group v,
// so it cannot apply before v is selected.
TEST_F(DataConfig, DownloadUrlFromTheConfiguredKeys) {
    Load(R"(<property name="Download.URL.Additional" value="/desc"/>
            <group name="v"><property name="Download.URL.enforce" value="https://forced/x"/></group>)");
    std::string url;
    EXPECT_TRUE(Data().SetDownloadUrl("http://base/svc/"));
    EXPECT_TRUE(Data().GetDownloadUrl(url));
    // The base's trailing slash and the path's leading slash merge into one, as in the table.
    EXPECT_EQ(url, "http://base/svc/desc");
    Data().SelectVariant("v");
    // SetDownloadUrl runs again after selecting v; the group's enforce address then replaces the
    // joined one.
    EXPECT_TRUE(Data().SetDownloadUrl("http://base/svc/"));
    EXPECT_TRUE(Data().GetDownloadUrl(url));
    EXPECT_EQ(url, "https://forced/x");
}

// One entity case: the configuration to load, an optional profile document, and the return value
// and text GetEntity must give.
struct EntityCase {
    const char* name;
    std::string properties;
    const char* profile;  // nullptr: no profile loaded
    bool result;
    const char* entity;
};

// Each row gets a fresh fixture, so it loads its own configuration and, if it has one, its own
// profile.
class Entity : public DataFixture, public ::testing::WithParamInterface<EntityCase> {};

TEST_P(Entity, Table) {
    const EntityCase& c = GetParam();
    Load(c.properties);
    if (c.profile != nullptr) {
        ASSERT_TRUE(Data().GetProfile().LoadDocument(c.profile));
    }
    // The output starts as "stale" so the test can show that GetEntity always overwrites it. In
    // the Absent row it returns false and leaves "".
    std::string entity = "stale";
    EXPECT_EQ(Data().GetEntity(entity), c.result);
    EXPECT_EQ(entity, c.entity);
}

// The profile has a filled entity, an element with no text, and values for the version and
// program-entity placeholders.
const char* const kProfile = R"(<profile status="ok"><account><entity>from-profile</entity><empty/>
    <version>9.9</version><progentity>p-ent</progentity></account></profile>)";

// Placeholders are replaced at every occurrence, and an absent key leaves an empty string in their
// place. An override path counts only when a profile is loaded and the element it names exists and
// has non-empty text; otherwise the configured entity stays. The override works even with no
// Download.Entity configured. The generator names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, Entity,
    ::testing::Values(EntityCase{"Plain", R"(<property name="Download.Entity" value="orva.cat"/>)", nullptr,
                                 true, "orva.cat"},
                      EntityCase{
                          "Placeholders",
                          R"(<property name="Download.Entity" value="%PROGENTITY%.cat.%VERSION%/%VERSION%"/>
                      <property name="Download.ProgVersion" value="2026.4"/>
                      <property name="Download.ProgEntity" value="orva"/>)",
                          nullptr, true, "orva.cat.2026.4/2026.4"},
                      EntityCase{"PlaceholderKeysAbsent",
                                 R"(<property name="Download.Entity" value="%PROGENTITY%.x.%VERSION%"/>)",
                                 nullptr, true, ".x."},
                      EntityCase{"Absent", "", nullptr, false, ""},
                      EntityCase{"ProfileOverrides",
                                 R"(<property name="Download.Entity" value="configured"/>
                      <property name="Download.Entity.Profile" value="account/entity"/>)",
                                 kProfile, true, "from-profile"},
                      EntityCase{"ProfileEmptyTextFallsBack",
                                 R"(<property name="Download.Entity" value="configured"/>
                      <property name="Download.Entity.Profile" value="account/empty"/>)",
                                 kProfile, true, "configured"},
                      EntityCase{"ProfilePathWithoutMatch",
                                 R"(<property name="Download.Entity" value="configured"/>
                      <property name="Download.Entity.Profile" value="account/nothing"/>)",
                                 kProfile, true, "configured"},
                      EntityCase{"ProfileNotLoaded",
                                 R"(<property name="Download.Entity" value="configured"/>
                      <property name="Download.Entity.Profile" value="account/entity"/>)",
                                 nullptr, true, "configured"},
                      EntityCase{"PlaceholdersFromTheProfile",
                                 R"(<property name="Download.Entity" value="%PROGENTITY%:%VERSION%"/>
                      <property name="Download.ProgVersion" value="1.0"/>
                      <property name="Download.ProgVersion.Profile" value="account/version"/>
                      <property name="Download.ProgEntity.Profile" value="account/progentity"/>)",
                                 kProfile, true, "p-ent:9.9"},
                      EntityCase{"OnlyTheProfileOverride",
                                 R"(<property name="Download.Entity.Profile" value="account/entity"/>)",
                                 kProfile, true, "from-profile"}),
    [](const ::testing::TestParamInfo<EntityCase>& info) { return std::string(info.param.name); });

// The program entity is taken from the profile at its first reading and kept. Loading a second
// profile does not change the entity.
TEST_F(DataConfig, ProgramEntityStaysForTheRun) {
    Load(R"(<property name="Download.Entity" value="%PROGENTITY%"/>
            <property name="Download.ProgEntity.Profile" value="e"/>)");
    ASSERT_TRUE(Data().GetProfile().LoadDocument("<p><e>first</e></p>"));
    std::string entity;
    EXPECT_TRUE(Data().GetEntity(entity));
    EXPECT_EQ(entity, "first");
    ASSERT_TRUE(Data().GetProfile().LoadDocument("<p><e>second</e></p>"));
    EXPECT_TRUE(Data().GetEntity(entity));
    EXPECT_EQ(entity, "first");
}

// The program version, unlike the program entity, is looked up on every call. The configured "1.0"
// gives way once a profile supplies the v element.
TEST_F(DataConfig, ProgramVersionFollowsTheProfile) {
    Load(R"(<property name="Download.ProgVersion" value="1.0"/>
            <property name="Download.ProgVersion.Profile" value="v"/>)");
    std::string version;
    EXPECT_TRUE(Data().GetProgVersion(version));
    EXPECT_EQ(version, "1.0");
    ASSERT_TRUE(Data().GetProfile().LoadDocument("<p><v>2.0</v></p>"));
    EXPECT_TRUE(Data().GetProgVersion(version));
    EXPECT_EQ(version, "2.0");
}

// Beta is read from the configuration only at its first reading. With no variant selected, that
// reading finds no key and gives false. After that, only SetBeta changes it.
TEST_F(DataConfig, BetaIsReadOnceAndCanBeSet) {
    Load(R"(<group name="v"><property name="Download.Beta" value="true"/></group>)");
    bool beta = true;
    EXPECT_TRUE(Data().GetBeta(beta));
    EXPECT_FALSE(beta);
    Data().SelectVariant("v");  // the group would say true, but the first reading stays
    EXPECT_TRUE(Data().GetBeta(beta));
    EXPECT_FALSE(beta);
    Data().SetBeta(true);
    EXPECT_TRUE(Data().GetBeta(beta));
    EXPECT_TRUE(beta);
}

// A value set before the first reading keeps the configuration from being read at all, so "1"
// never counts.
TEST_F(DataConfig, BetaSetBeforeTheFirstReadingWins) {
    Load(R"(<property name="Download.Beta" value="1"/>)");
    Data().SetBeta(false);
    bool beta = true;
    EXPECT_TRUE(Data().GetBeta(beta));
    EXPECT_FALSE(beta);
}

// With the keys absent, each getter returns false but still writes its default into the flag. The
// default is true for cleanup and false for the other three. Each flag is reset first so the
// default is really written.
TEST_F(DataConfig, FlagsWithDefaults) {
    Load("");
    bool flag = false;
    EXPECT_FALSE(Data().GetCleanup(flag));
    EXPECT_TRUE(flag);  // cleaning up is the default
    flag = true;
    EXPECT_FALSE(Data().GetRestartIfFinished(flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(Data().GetHttpsReplace(flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(Data().HasPasswordForgotten(flag));
    EXPECT_FALSE(flag);

    // Loading again replaces the earlier configuration inside the same test.
    Load(R"(<property name="Decompress.Cleanup" value="false"/>
            <property name="Option.RestartIfFinished" value="2"/>
            <property name="Download.HttpsReplace" value="true"/>
            <property name="PasswordForgotten.ServiceName" value=""/>)");
    EXPECT_TRUE(Data().GetCleanup(flag));
    EXPECT_FALSE(flag);
    // A value of "2" counts as true, so the reading is not limited to "true" or "1".
    EXPECT_TRUE(Data().GetRestartIfFinished(flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(Data().GetHttpsReplace(flag));
    EXPECT_TRUE(flag);
    // The key being present makes the call return true, even though its empty value turns the
    // function off.
    EXPECT_TRUE(Data().HasPasswordForgotten(flag));
    EXPECT_FALSE(flag);  // configured empty: no forgot-password function
}

// Absent plain text keys return false and clear the output. The ticket access key and the current
// level have built-in values, so those calls return true without any configuration.
TEST_F(DataConfig, AbsentTextKeysGiveEmptyTexts) {
    Load("");
    std::string text = "stale";
    EXPECT_FALSE(Data().GetApplicationName(text));
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_FALSE(Data().GetProfileServiceUrl(text));
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_FALSE(Data().GetProgVersion(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(Data().GetTicketAccessKey(text));
    EXPECT_EQ(text, "ticket_access");
    EXPECT_TRUE(Data().GetCurrentLevel(text));
    EXPECT_EQ(text, "0");
}

// Multi-request is on exactly while the stored size is non-zero. It starts off, turns on at
// 10,000,000 and goes off again when the size is set back to 0.
TEST_F(DataConfig, MultiRequestFollowsTheSize) {
    Load("");
    bool on = true;
    std::uint64_t size = 1;
    EXPECT_TRUE(Data().GetMultiRequest(on));
    EXPECT_FALSE(on);
    Data().SetMultiRequestSize(10'000'000);
    EXPECT_TRUE(Data().GetMultiRequest(on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(Data().GetMultiRequestSize(size));
    EXPECT_EQ(size, 10'000'000u);
    Data().SetMultiRequestSize(0);
    EXPECT_TRUE(Data().GetMultiRequest(on));
    EXPECT_FALSE(on);
}

}  // namespace
}  // namespace wendra
