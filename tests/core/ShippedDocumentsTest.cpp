// The documents the program ships, read through the provider and the data object: the language
// document of data/ and the built-in configuration of data/ packed as the build packs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigFixture.h"
#include "config/DataProviderFileSource.h"
#include "core/WendraData.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

// The documents are read from the source tree named by WENDRA_SOURCE_DIR, so these tests check the
// files as they sit in data/, not copies made by the build.
const std::filesystem::path kData = std::filesystem::path(WENDRA_SOURCE_DIR) / "data";

class ShippedDocuments : public ::testing::Test {
protected:
    // Both the sealed configuration and the language source must be handed over before
    // InitializeProvider, which reads them. If either document is absent, the whole test is
    // skipped rather than failed.
    void SetUp() override {
        if (!std::filesystem::exists(kData / "language.xml") ||
            !std::filesystem::exists(kData / "wendra-config.xml"))
            GTEST_SKIP() << "documents of data/ not present";
        const std::string config = test::ReadFileBytes(kData / "wendra-config.xml");
        data_.SetConfigurationFile(test::WriteSealedConfiguration(dir_, config));
        data_.GetProvider().SetLanguageSource(
            std::make_unique<CDataProviderFileSource>(kData / "language.xml"));
        ASSERT_TRUE(data_.InitializeProvider());
    }

    // dir_ is declared before data_, so it is destroyed after it; the sealed configuration file
    // written into dir_ therefore exists for as long as data_ does.
    test::TempDir dir_;
    CWendraData data_;
};

TEST_F(ShippedDocuments, EveryLanguageAnswersThroughItsLowerCaseCode) {
    // Every listed code must find all three keys and give non-empty text for each, so a language
    // that lacks one of these entries fails under its own trace.
    const std::vector<std::string> codes = {"de", "cs", "da", "el", "en", "us", "es", "et", "ir", "fi",
                                            "fr", "hr", "hu", "it", "ja", "ko", "nl", "no", "pl", "pt",
                                            "br", "ro", "ru", "sk", "sl", "sv", "tr", "zh", "zh2"};
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        data_.SetLanguage(code);
        for (std::uint32_t key : {118u, 14525u, 14938u}) {
            std::string text;
            EXPECT_TRUE(data_.GetText(key, text, "*missing"));
            EXPECT_FALSE(text.empty());
        }
    }
    // The exact German sentence shows that SetLanguage really switches the text used, not merely
    // that some text is found.
    data_.SetLanguage("de");
    std::string text;
    EXPECT_TRUE(data_.GetText(14525, text, {}));
    EXPECT_EQ(text, "Download der Installation mit Update %d gestartet.");
}

TEST_F(ShippedDocuments, ConfigurationGivesVariantsEntitiesAndTexts) {
    std::vector<std::string> variants;
    ASSERT_TRUE(data_.GetVariants(variants));
    ASSERT_FALSE(variants.empty());
    // HasSeveralVariants must agree with the list's size: one variant gives false, two or more
    // give true.
    EXPECT_EQ(data_.HasSeveralVariants(), variants.size() > 1);
    data_.SetLanguage("en");
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant);
        data_.SelectVariant(variant);
        std::string entity;
        EXPECT_TRUE(data_.GetEntity(entity));
        EXPECT_EQ(entity.find('%'), std::string::npos) << entity;  // every placeholder resolved
    }
    // With an empty group, the configuration must still name at least one service.
    data_.SetGroup({});
    std::vector<std::string> services;
    data_.GetServiceNames(services);
    EXPECT_FALSE(services.empty());
    std::string text;
    // references to texts in the notice resolve against the language document
    if (data_.GetTextByName("Variants.Message.Text", text, true)) {
        // The lookup is optional: if the name is absent the test passes; if present, no "%#"
        // reference may remain in the resolved text.
        EXPECT_EQ(text.find("%#"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace wendra
