// The contents on offer and the choice among them, under the rules of the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataFixture.h"
#include "frontend/VariantChoice.h"

namespace wendra::frontend {
namespace {

using wendra::test::Answer;
using wendra::test::Online;
using Names = std::vector<std::string>;

// Builds variant data for each test from a configuration fragment, and reads the offered entries
// of a CVariantChoice back as plain rows.
class VariantChoiceTest : public wendra::test::DataFixture {
protected:
    // Loads the configuration; every variant in `offers` gets an update of `size` bytes, the
    // others are known without any update.
    void Prepare(const std::string& configuration, const Names& offers, const Names& without = {},
                 const char* size = "1500000") {
        Load(configuration);
        Data().SetLanguage("en");
        for (const std::string& name : offers) {
            Data().SelectVariant(name);
            // The display text "Text <name>" becomes the entry's text; single mode matches its
            // configured default against this text.
            ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, name + ".7z", "released", size))));
            Data().GetCurrentVariantData().SetDisplayText("Text " + name);
        }
        // These variants get data when selected but no update.
        for (const std::string& name : without)
            Data().SelectVariant(name);
        // Resets the property group, so later look-ups start from the global keys.
        Data().SetGroup({});
    }

    // The flags of one offered entry; the defaulted == lets whole vectors of rows be compared.
    struct Row {
        std::string name;
        bool visible;
        bool required;
        bool fixed;
        bool checked;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Rows(const CVariantChoice& choice) {
        std::vector<Row> rows;
        for (const auto& entry : choice.GetOffered())
            rows.push_back({entry.name, entry.visible, entry.required, entry.fixed, entry.checked});
        return rows;
    }
};

// a is required, b starts unchecked, d is hidden, c and e are plain; "unknown" is listed but never
// selected, so it has no variant data.
const char* const kFive = R"(
  <property name="Download.Variants"><item value="a"/><item value="b"/><item value="c"/><item value="d"/>
    <item value="e"/><item value="unknown"/></property>
  <group name="a"><property name="required" value="true"/></group>
  <group name="b"><property name="selected" value="no"/></group>
  <group name="d"><property name="visible" value="false"/></group>)";

TEST_F(VariantChoiceTest, MultipleMode) {
    Prepare(kFive, {"a", "b", "c", "d"}, {"e"});
    CVariantChoice choice;
    ASSERT_TRUE(choice.Build(Data()));
    // e has no update and is optional: not offered; "unknown" has no variant data at all.
    EXPECT_EQ(Rows(choice), (std::vector<Row>{{"a", true, true, true, true},
                                              {"b", true, false, false, false},
                                              {"c", true, false, false, true},
                                              {"d", false, false, false, true}}));
    // Offered entries keep the order of the configured list, so index 1 is b.
    EXPECT_EQ(choice.GetOffered()[1].text, "Text b");
    EXPECT_FALSE(choice.IsSingleMode());
    EXPECT_TRUE(choice.IsNeeded());
    // Only a is required.
    EXPECT_EQ(choice.GetRequiredCount(), 1);
    // The hidden d counts as selected because it is checked by default.
    EXPECT_EQ(choice.GetSelection(), (Names{"a", "c", "d"}));

    std::string error;
    // The names given are the optional entries to check: b is checked and c, which is not named,
    // is cleared.
    ASSERT_TRUE(choice.Choose({"b"}, error));
    // Only what the user could change changes: the hidden d keeps its configured state.
    EXPECT_EQ(choice.GetSelection(), (Names{"a", "b", "d"}));
    // e has no update and so is not offered, which makes the whole call fail.
    EXPECT_FALSE(choice.Choose({"b", "e"}, error));
    EXPECT_EQ(error, "no content 'e' on offer");
    // A hidden entry cannot be named either.
    EXPECT_FALSE(choice.Choose({"d"}, error));
    EXPECT_EQ(error, "no content 'd' on offer");
    // An empty list changes nothing: b, checked by the earlier call, stays.
    ASSERT_TRUE(choice.Choose({}, error));
    EXPECT_EQ(choice.GetSelection(), (Names{"a", "b", "d"}));
}

TEST_F(VariantChoiceTest, SingleModeChecksTheDefaultAndTheRequired) {
    Prepare(std::string(kFive) + R"(<property name="Download.Variants.Mode" value="single"/>
                                    <property name="Download.Variants.Default" value="Text c"/>)",
            {"a", "b", "c", "d"});
    // The default "Text c" matches c's display text, so c is checked along with the required a,
    // while b stays unchecked as configured.
    CVariantChoice choice;
    ASSERT_TRUE(choice.Build(Data()));
    EXPECT_TRUE(choice.IsSingleMode());
    EXPECT_EQ(choice.GetSelection(), (Names{"a", "c"}));
    std::string error;
    // Two optional names break the single-mode rule.
    EXPECT_FALSE(choice.Choose({"b", "c"}, error));
    EXPECT_EQ(error, "only one content can be chosen");
    ASSERT_TRUE(choice.Choose({"b", "a"}, error));  // a required one may be named too
    // Naming b clears c, and the required a stays.
    EXPECT_EQ(choice.GetSelection(), (Names{"a", "b"}));
}

// The page's buttons: in multiple mode each one for itself; in single mode checking an optional
// one clears every other optional one, hidden ones too, while required ones stay checked.
TEST_F(VariantChoiceTest, SetCheckedFollowsTheMode) {
    const std::string hiddenRequired = R"(<group name="e"><property name="required" value="true"/>
                                          <property name="visible" value="false"/></group>)";
    // e now has an update, so it is offered, hidden and required.
    Prepare(std::string(kFive) + hiddenRequired, {"a", "b", "c", "d", "e"});
    CVariantChoice multiple;
    ASSERT_TRUE(multiple.Build(Data()));
    ASSERT_EQ(multiple.GetSelection(), (Names{"a", "c", "d", "e"}));
    // Indexes follow the offered order a, b, c, d, e.
    EXPECT_TRUE(multiple.SetChecked(1, true));   // b
    EXPECT_TRUE(multiple.SetChecked(2, false));  // c
    EXPECT_EQ(multiple.GetSelection(), (Names{"a", "b", "d", "e"}));
    EXPECT_FALSE(multiple.SetChecked(0, false));  // a is fixed text
    // Index 5 lies past the five offered entries, so nothing changes.
    EXPECT_FALSE(multiple.SetChecked(5, true));
    EXPECT_EQ(multiple.GetSelection(), (Names{"a", "b", "d", "e"}));

    // Preparing again reloads the data, now in single mode with the hidden d as default.
    Prepare(std::string(kFive) + hiddenRequired + R"(<property name="Download.Variants.Mode" value="single"/>
                                                     <property name="Download.Variants.Default" value="Text d"/>)",
            {"a", "b", "c", "d", "e"});
    CVariantChoice single;
    ASSERT_TRUE(single.Build(Data()));
    // The hidden default d is checked together with the required a and e.
    ASSERT_EQ(single.GetSelection(), (Names{"a", "d", "e"}));
    EXPECT_TRUE(single.SetChecked(2, true));  // c clears the hidden default d, not the required e
    EXPECT_EQ(single.GetSelection(), (Names{"a", "c", "e"}));
    // Unchecking the one optional entry in single mode leaves only the required ones.
    EXPECT_TRUE(single.SetChecked(2, false));
    EXPECT_EQ(single.GetSelection(), (Names{"a", "e"}));
}

TEST_F(VariantChoiceTest, ARequiredContentWithoutUpdateOffersNothing) {
    Prepare(kFive, {"b", "c"}, {"a"});
    CVariantChoice choice;
    // A required variant without an update makes Build fail and offer nothing at all.
    EXPECT_FALSE(choice.Build(Data()));
    EXPECT_TRUE(choice.GetOffered().empty());
    EXPECT_FALSE(choice.IsNeeded());
    // The group is reset: later look-ups read the global keys.
    std::string required;
    // After the failed Build the group is reset, so the group-only key "required" is not found.
    EXPECT_FALSE(Data().GetProperty("required", required));
}

TEST_F(VariantChoiceTest, ProfilePathDecidesWhetherAContentIsOffered) {
    const std::string configuration = R"(
      <property name="Download.Variants"><item value="north"/><item value="south"/></property>
      <group name="south"><property name="Profile.CheckPath" value="brands/brand[@name='south']"/></group>)";
    Prepare(configuration, {"north", "south"});
    CVariantChoice choice;
    // South's Profile.CheckPath finds nothing in the empty profile, so only north is offered. A
    // single offer needs no choice.
    ASSERT_TRUE(choice.Build(Data()));
    EXPECT_EQ(choice.GetSelection(), (Names{"north"}));
    EXPECT_FALSE(choice.IsNeeded());

    ASSERT_TRUE(
        Data().GetProfile().LoadDocument("<profile><brands><brand name='south'/></brands></profile>"));
    // Build can run again and reads the profile afresh; now the path matches and south is offered
    // too.
    ASSERT_TRUE(choice.Build(Data()));
    EXPECT_EQ(choice.GetSelection(), (Names{"north", "south"}));
}

TEST_F(VariantChoiceTest, MinOneOptional) {
    // Each case sets whether an optional choice is required and whether a question replaces the
    // block; count is what NeedsQuestion is given.
    const struct {
        const char* minOne;
        const char* message;
        Names chosen;  // --variant
        int count;     // the data's selected count
        bool blocked;
        bool question;
    } cases[] = {
        {"true", "false", {}, 1, true, false},      // only the required one
        {"true", "false", {"c"}, 2, false, false},  // an optional one too
        {"true", "true", {}, 1, false, true},       // the question instead
        {"true", "true", {"c"}, 2, false, false},  {"false", "true", {}, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minOne) + " " + c.message + " " + ::testing::PrintToString(c.chosen));
        // The configuration is built per case: a is required and c starts unchecked.
        Prepare(std::string(R"(
          <property name="Variants.MinOneOptional" value=")") +
                    c.minOne + R"("/>
          <property name="Variants.MinOneOptional.Message" value=")" +
                    c.message + R"("/>
          <property name="Variants.MinOneOptional.Message.Text.Key" value="14934"/>
          <property name="Download.Variants"><item value="a"/><item value="c"/></property>
          <group name="a"><property name="required" value="true"/></group>
          <group name="c"><property name="selected" value="false"/></group>)",
                {"a", "c"});
        CVariantChoice choice;
        ASSERT_TRUE(choice.Build(Data()));
        std::string error;
        ASSERT_TRUE(choice.Choose(c.chosen, error));
        // Blocked only when an optional choice is required, no question is configured and only the
        // required a is checked.
        EXPECT_EQ(choice.IsBlocked(), c.blocked);
        // The question is asked only when it is configured and the count is 1, meaning just the
        // required content.
        EXPECT_EQ(choice.NeedsQuestion(c.count), c.question);
        // The question text comes from the configured text key in every case, whether or not it is
        // asked.
        EXPECT_EQ(choice.GetQuestion(),
                  "No data was selected for one brand. Are you sure you want to continue without data?");
    }
}

TEST_F(VariantChoiceTest, NoticeAndTotalFollowTheSelection) {
    Prepare(R"(<property name="Variants.Message.Caption.Text.Key" value="14816"/>
               <property name="Variants.Message.Text" value="%#14813%: %ALLDOWNLOADSIZE%\nA\nB"/>)",
            {"north", "south"});
    // The notice text is taken from the configuration, with %ALLDOWNLOADSIZE% replaced by the sum
    // of the selected updates: north alone is 1.5 MB, both are 3 MB.
    Data().SetSelectedVariants({"north"});
    EXPECT_EQ(CVariantChoice::GetNoticeCaption(Data()), "Note");
    EXPECT_EQ(CVariantChoice::GetNoticeText(Data()), "Total Size: 1.5 MB\nA\nB");
    EXPECT_EQ(CVariantChoice::GetTotalText(Data()), "Total Size: 1.5 MB");
    Data().SetSelectedVariants({"north", "south"});
    EXPECT_EQ(CVariantChoice::GetNoticeText(Data()), "Total Size: 3 MB\nA\nB");
    // The second argument wraps the size in the Unicode isolate marks U+2066 and U+2069, so it
    // keeps left-to-right order inside right-to-left text.
    EXPECT_EQ(CVariantChoice::GetNoticeText(Data(), true), "Total Size: \u20663 MB\u2069\nA\nB");
    Data().SetLanguage("de");
    // The total text follows the current language.
    EXPECT_EQ(CVariantChoice::GetTotalText(Data()), "Gesamtgröße: 3 MB");
}

TEST_F(VariantChoiceTest, TitleNamesTheEnvironmentUnlessItIsProduction) {
    // The environment is appended unless it is missing, empty or exactly "PROD"; the match is
    // case-sensitive, so "prod" is appended.
    const struct {
        const char* environment;  // nullptr: not configured
        const char* title;
    } cases[] = {
        {nullptr, "ORVA Loader"}, {"", "ORVA Loader"},          {"PROD", "ORVA Loader"},
        {"QA", "ORVA Loader QA"}, {"prod", "ORVA Loader prod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment != nullptr ? c.environment : "none");
        std::string configuration = R"(<property name="Application.Name" value="ORVA Loader"/>)";
        if (c.environment != nullptr)
            configuration += std::string(R"(<property name="Environment" value=")") + c.environment + "\"/>";
        // No offers are needed, since the title reads only the configuration.
        Prepare(configuration, {});
        EXPECT_EQ(CVariantChoice::GetTitle(Data()), c.title);
    }
}

TEST_F(VariantChoiceTest, NoNoticeConfigured) {
    Prepare("", {"north"});
    // With no notice properties, both texts are empty.
    EXPECT_EQ(CVariantChoice::GetNoticeText(Data()), "");
    EXPECT_EQ(CVariantChoice::GetNoticeCaption(Data()), "");
}

}  // namespace
}  // namespace wendra::frontend
