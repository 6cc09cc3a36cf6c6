// Look-ups of the data provider over the built-in fixtures: resource 311 (language) and resource
// 313 (configuration, packed at build time), and over configurations given as files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/ConfigFixture.h"
#include "config/WendraProvider.h"
#include "core/WendraData.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data_.InitializeProvider()); }

    CWendraProvider& Provider() { return data_.GetProvider(); }

    CWendraData data_;  // holds the provider and answers its language questions
};

TEST_F(ProviderTest, BuiltInDocumentsLoad) {
    std::string name;
    EXPECT_TRUE(Provider().GetProperty("Application.Name", name));
    EXPECT_EQ(name, "Fixture Download");
}

struct PropertyCase {
    const char* group;
    const char* name;
    bool found;
    const char* value;  // expected value; "<unchanged>" when the output must stay as it was
};

constexpr const char* kUnchanged = "<unchanged>";

class PropertyLookup : public ProviderTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyLookup, GroupOverGlobal) {
    const PropertyCase& c = GetParam();
    Provider().SetGroupName(c.group);
    std::string value = kUnchanged;
    EXPECT_EQ(Provider().GetProperty(c.name, value), c.found);
    EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PropertyLookup,
    ::testing::Values(
        PropertyCase{"", "Shared", true, "global"}, PropertyCase{"alpha", "Shared", true, "alpha"},
        PropertyCase{"beta", "Shared", true, "global"}, PropertyCase{"unknown", "Shared", true, "global"},
        // a property of another group is never seen
        PropertyCase{"alpha", "OnlyInOtherGroup", true, "global fallback"},
        PropertyCase{"beta", "OnlyInOtherGroup", true, "beta value"},
        PropertyCase{"alpha", "OnlyGlobal", true, "global only"},
        // an empty value in the group still counts as found
        PropertyCase{"alpha", "EmptyInGroup", true, ""}, PropertyCase{"", "Missing", false, kUnchanged},
        PropertyCase{"alpha", "Missing", false, kUnchanged},
        // a property without the attribute is found and leaves the output alone; names are exact
        PropertyCase{"", "NoValue", true, kUnchanged}, PropertyCase{"", "Capital", true, kUnchanged},
        PropertyCase{"", "shared", false, kUnchanged},
        // quotes in names and groups are matched as they are, never read as query syntax
        PropertyCase{"", "it's", true, "apostrophe"},
        PropertyCase{"", "say \"hi\" it's", true, "both quotes"},
        PropertyCase{"o'brien", "Shared", true, "apostrophe group"},
        PropertyCase{"", "x' or @name='Shared", false, kUnchanged},
        PropertyCase{"", "Shared'] | //group[@name='alpha']/property[@name='Shared", false, kUnchanged},
        PropertyCase{"nobody'] | //group[@name='alpha", "Shared", true, "global"}));

struct ItemsCase {
    const char* group;
    const char* name;
    bool found;
    std::vector<std::string> items;  // after "pre", which the caller put in first
};

class ItemsLookup : public ProviderTest, public ::testing::WithParamInterface<ItemsCase> {};

TEST_P(ItemsLookup, GroupReplacesGlobal) {
    const ItemsCase& c = GetParam();
    Provider().SetGroupName(c.group);
    std::vector<std::string> items{"pre"};
    EXPECT_EQ(Provider().GetItems(c.name, items), c.found);
    std::vector<std::string> expected{"pre"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(items, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemsLookup,
                         ::testing::Values(ItemsCase{"", "List", true, {"g1", "g2"}},
                                           ItemsCase{"alpha", "List", true, {"a1"}},
                                           ItemsCase{"beta", "List", true, {"g1", "g2"}},
                                           // an item without the attribute gives an empty entry
                                           ItemsCase{"", "Mixed", true, {"m1", "", "m3"}},
                                           // the group's property has no items: the global ones apply
                                           ItemsCase{"alpha", "Mixed", true, {"m1", "", "m3"}},
                                           ItemsCase{"", "Shared", false, {}},
                                           ItemsCase{"", "Missing", false, {}}));

TEST_F(ProviderTest, GroupValuesCollectEveryGroupInDocumentOrder) {
    std::vector<std::string> values;
    EXPECT_TRUE(Provider().GetGroupValues("Shared", values));
    EXPECT_EQ(values, (std::vector<std::string>{"alpha", "apostrophe group"}));
    values.clear();
    EXPECT_FALSE(Provider().GetGroupValues("OnlyGlobal", values));
    EXPECT_TRUE(values.empty());
}

struct TextCase {
    const char* language;
    std::uint32_t key;
    bool found;
    const char* text;
};

class TextLookup : public ProviderTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextLookup, LanguagesAndTextMap) {
    const TextCase& c = GetParam();
    data_.SetLanguage(c.language);
    std::string text = kUnchanged;
    EXPECT_EQ(Provider().GetText(c.key, text), c.found);
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextLookup,
    ::testing::Values(
        // lower-case codes find the upper-case languages of the document
        TextCase{"de", 565, true, "OK"}, TextCase{"DE", 565, true, "OK"},
        TextCase{"fr", 565, true, "D'accord"},
        // missing in the current language: the default language ("en")
        TextCase{"de", 20001, true, "Only in English"}, TextCase{"fr", 14813, true, "Total Size"},
        // a language the document does not hold: the default language
        TextCase{"xx", 14813, true, "Total Size"}, TextCase{"", 14813, true, "Total Size"},
        // in neither the current nor the default language
        TextCase{"de", 20002, false, kUnchanged}, TextCase{"de", 99999, false, kUnchanged},
        // the text map: 118 suppressed, 908 renumbered to 565, 14816 to a key only English has
        TextCase{"de", 118, true, ""}, TextCase{"en", 908, true, "OK"}, TextCase{"fr", 908, true, "D'accord"},
        TextCase{"de", 14816, true, "Only in English"},
        // a quote in the language code is part of the code, never query syntax
        TextCase{"q't", 565, true, "quoted language"},
        TextCase{"x' or @iso='DE", 14813, true, "Total Size"}));

TEST(ProviderConfigurationFile, FileReplacesBuiltInConfiguration) {
    test::TempDir dir;
    const auto path = test::WriteSealedConfiguration(
        dir, test::ConfigurationXml(R"(<property name="Application.Name" value="From File"/>)"));
    CWendraData data;
    data.SetConfigurationFile(path);
    ASSERT_TRUE(data.InitializeProvider());
    std::string value;
    EXPECT_TRUE(data.GetProvider().GetProperty("Application.Name", value));
    EXPECT_EQ(value, "From File");
    EXPECT_FALSE(data.GetProvider().GetProperty("Shared", value));  // nothing of the built-in one
}

TEST(ProviderConfigurationFile, ConfiguredDefaultLanguageIsTheFallback) {
    test::TempDir dir;
    const auto path = test::WriteSealedConfiguration(
        dir, test::ConfigurationXml(R"(<property name="DefaultLanguage" value="fr"/>)"));
    CWendraData data;
    data.SetConfigurationFile(path);
    ASSERT_TRUE(data.InitializeProvider());
    data.SetLanguage("de");
    std::string text;
    EXPECT_TRUE(data.GetProvider().GetText(20002, text));
    EXPECT_EQ(text, "Only in French");
    EXPECT_FALSE(data.GetProvider().GetText(20001, text));  // English is no fallback now
}

TEST(ProviderConfigurationFile, WithoutDefaultLanguageEnglishIsTheFallback) {
    test::TempDir dir;
    const auto path = test::WriteSealedConfiguration(dir, test::ConfigurationXml(""));
    CWendraData data;
    data.SetConfigurationFile(path);
    ASSERT_TRUE(data.InitializeProvider());
    data.SetLanguage("fr");
    std::string text;
    EXPECT_TRUE(data.GetProvider().GetText(20001, text));
    EXPECT_EQ(text, "Only in English");
}

TEST(ProviderConfigurationFile, MissingFileFailsInitialize) {
    test::TempDir dir;
    CWendraData data;
    data.SetConfigurationFile(dir / "absent.bin");
    EXPECT_FALSE(data.InitializeProvider());
    std::string value = kUnchanged;
    EXPECT_FALSE(data.GetProvider().GetProperty("Application.Name", value));
    EXPECT_EQ(value, kUnchanged);
    // the language document does not depend on the configuration
    data.SetLanguage("de");
    EXPECT_TRUE(data.GetProvider().GetText(565, value));
    EXPECT_EQ(value, "OK");
}

TEST(ProviderConfigurationFile, EnvironmentNamesTheFile) {
    const char* previous = std::getenv(CWendraProvider::kConfigurationEnvironment);
    const std::string saved = previous != nullptr ? previous : "";

    ::setenv(CWendraProvider::kConfigurationEnvironment, "/some/where/config.bin", 1);
    auto path = CWendraProvider::GetConfigurationFileFromEnvironment();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, "/some/where/config.bin");

    ::setenv(CWendraProvider::kConfigurationEnvironment, "", 1);
    EXPECT_FALSE(CWendraProvider::GetConfigurationFileFromEnvironment().has_value());
    ::unsetenv(CWendraProvider::kConfigurationEnvironment);
    EXPECT_FALSE(CWendraProvider::GetConfigurationFileFromEnvironment().has_value());

    if (previous != nullptr) ::setenv(CWendraProvider::kConfigurationEnvironment, saved.c_str(), 1);
}

}  // namespace
}  // namespace wendra
