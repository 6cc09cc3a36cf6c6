// Texts and interpreted properties of the data object: the cached text look-up, flags, text
// references, texts by name and the step sentences.
#include <gtest/gtest.h>

#include <string>

#include "core/DataFixture.h"
#include "core/WorkflowStates.h"

namespace wendra {
namespace {

using test::DataFixture;

class DataText : public DataFixture {};

// A key with no text returns false and gives the fallback. The second call gets its own fallback,
// which shows the first fallback was not stored under the key; an empty fallback gives empty text.
TEST_F(DataText, FallbackWhenNoTextAndNeverCached) {
    Load("");
    Data().SetLanguage("de");
    std::string text;
    EXPECT_FALSE(Data().GetText(20002, text, "*Erster"));
    EXPECT_EQ(text, "*Erster");
    EXPECT_FALSE(Data().GetText(20002, text, "*Zweiter"));
    EXPECT_EQ(text, "*Zweiter");
    EXPECT_FALSE(Data().GetText(20002, text, {}));
    EXPECT_EQ(text, "");
}

// Key 0 is turned away before any look-up, even in a language whose document holds that key.
TEST_F(DataText, KeyZeroIsNeverLookedUp) {
    Load("");
    Data().SetLanguage("en");  // the English document does hold a key 0
    std::string text;
    EXPECT_FALSE(Data().GetText(0, text, "*Null"));
    EXPECT_EQ(text, "*Null");
}

// Cached texts belong to one language. Each switch must drop them, so key 908 gives the new
// language's word and then the German one again.
TEST_F(DataText, LanguageChangeEmptiesTheCache) {
    Load("");
    Data().SetLanguage("de");
    std::string text;
    ASSERT_TRUE(Data().GetText(908, text, {}));
    EXPECT_EQ(text, "Zurück");
    Data().SetLanguage("en");
    ASSERT_TRUE(Data().GetText(908, text, {}));
    EXPECT_EQ(text, "Back");
    Data().SetLanguage("de");
    ASSERT_TRUE(Data().GetText(908, text, {}));
    EXPECT_EQ(text, "Zurück");
}

// An empty mapped value counts as found. The call returns true and gives an empty text that
// overwrites "before", not the fallback.
TEST_F(DataText, SuppressedTextIsFoundAndEmpty) {
    Load(R"(<textmap><map key="565" value=""/></textmap>)");
    Data().SetLanguage("de");
    std::string text = "before";
    EXPECT_TRUE(Data().GetText(565, text, "*OK"));
    EXPECT_EQ(text, "");
}

struct BoolCase {
    const char* value;  // nullptr: property absent
    bool found;
    bool flag;
};

class BoolProperty : public DataFixture, public ::testing::WithParamInterface<BoolCase> {};

// The value is XML-escaped so that any row's text reaches the attribute unchanged. Each row runs
// with both starting flags: a found property sets the flag, and an absent one leaves it as it was.
TEST_P(BoolProperty, Table) {
    const BoolCase& c = GetParam();
    if (c.value != nullptr) {
        std::string attribute = c.value;
        CXMLDOM::EscapeXml(attribute);
        Load("<property name=\"Flag\" value=\"" + attribute + "\"/>");
    } else {
        Load("");
    }
    for (bool initial : {false, true}) {
        bool flag = initial;
        EXPECT_EQ(Data().GetBoolProperty("Flag", flag), c.found);
        EXPECT_EQ(flag, c.found ? c.flag : initial);  // absent: unchanged
    }
}

// Only the exact word "true" counts as true; "True" and "TRUE" do not. Otherwise a leading number
// above zero makes the flag true, as in "2abc", "+7", " 3" and a number too big for any integer.
// "0", "-1", words and the empty value give false.
INSTANTIATE_TEST_SUITE_P(Table, BoolProperty,
                         ::testing::Values(BoolCase{"true", true, true}, BoolCase{"True", true, false},
                                           BoolCase{"TRUE", true, false}, BoolCase{"1", true, true},
                                           BoolCase{"2abc", true, true}, BoolCase{"+7", true, true},
                                           BoolCase{" 3", true, true}, BoolCase{"0", true, false},
                                           BoolCase{"-1", true, false}, BoolCase{"yes", true, false},
                                           BoolCase{"no", true, false}, BoolCase{"", true, false},
                                           BoolCase{"99999999999999999999", true, true},
                                           BoolCase{nullptr, false, false}));

struct WithTextsCase {
    const char* value;
    const char* expected;
};

class PropertyWithTexts : public DataFixture, public ::testing::WithParamInterface<WithTextsCase> {};

// Each "%#n%" in the property is replaced by text n in the current language, German here.
TEST_P(PropertyWithTexts, Table) {
    std::string attribute = GetParam().value;
    CXMLDOM::EscapeXml(attribute);
    Load("<property name=\"P\" value=\"" + attribute + "\"/>");
    Data().SetLanguage("de");
    std::string value;
    EXPECT_TRUE(Data().GetPropertyWithTexts("P", value));
    EXPECT_EQ(value, GetParam().expected);
}

// A reference with no text becomes empty, and "%#%" is removed. Unclosed or non-numeric references
// and a lone "%" stay as they are. In "50%#565%%" the scan resumes after the replaced reference,
// so the last "%" stays. Inserted text is not scanned again, and a number too big for any text is
// removed.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyWithTexts,
    ::testing::Values(WithTextsCase{"%#565%", "OK"}, WithTextsCase{"[%#565%|%#118%]", "[OK|Update]"},
                      // neighbours, also when the first becomes empty
                      WithTextsCase{"%#565%%#118%", "OKUpdate"}, WithTextsCase{"%#20002%%#565%", "OK"},
                      // a reference without a number is removed
                      WithTextsCase{"a%#%b", "ab"}, WithTextsCase{"%#%%#565%", "OK"},
                      // not references
                      WithTextsCase{"%#565", "%#565"}, WithTextsCase{"%#abc%", "%#abc%"},
                      WithTextsCase{"100%", "100%"}, WithTextsCase{"50%#565%%", "50OK%"},
                      // an inserted text is not scanned again
                      WithTextsCase{"%#20004%", "siehe %#565%"},
                      // a number beyond any text number
                      WithTextsCase{"x%#99999999999999999999%y", "xy"}, WithTextsCase{"", ""}));

// An absent property returns false and leaves the caller's value untouched.
TEST_F(DataText, AbsentPropertyWithTextsLeavesOutputAlone) {
    Load("");
    std::string value = "kept";
    EXPECT_FALSE(Data().GetPropertyWithTexts("P", value));
    EXPECT_EQ(value, "kept");
}

struct ByNameCase {
    const char* properties;
    bool withTexts;
    bool result;
    const char* text;
};

class TextByName : public DataFixture, public ::testing::WithParamInterface<ByNameCase> {};

// The look-up uses "Caption.Key" for a text number and "Caption" for the property text.
// `withTexts` decides whether references inside the property are replaced.
TEST_P(TextByName, Table) {
    const ByNameCase& c = GetParam();
    Load(c.properties);
    Data().SetLanguage("de");
    std::string text;
    EXPECT_EQ(Data().GetTextByName("Caption", text, c.withTexts), c.result);
    EXPECT_EQ(text, c.text);
}

// A number with a text wins. A number with no text, a non-numeric number, or an empty mapped text
// falls back to the property. When neither gives text, the call returns false with empty output,
// including a property whose only reference has no text.
INSTANTIATE_TEST_SUITE_P(
    Table, TextByName,
    ::testing::Values(
        // the text number wins over the property
        ByNameCase{R"(<property name="Caption.Key" value="565"/><property name="Caption" value="plain"/>)",
                   true, true, "OK"},
        // no text for the number, an unreadable number, a suppressed text: the property
        ByNameCase{
            R"(<property name="Caption.Key" value="20002"/><property name="Caption" value="a %#118%"/>)",
            true, true, "a Update"},
        ByNameCase{
            R"(<property name="Caption.Key" value="20002"/><property name="Caption" value="a %#118%"/>)",
            false, true, "a %#118%"},
        ByNameCase{R"(<property name="Caption.Key" value="abc"/><property name="Caption" value="plain"/>)",
                   true, true, "plain"},
        ByNameCase{R"(<property name="Caption.Key" value="565"/><property name="Caption" value="plain"/>
                      <textmap><map key="565" value=""/></textmap>)",
                   true, true, "plain"},
        ByNameCase{R"(<property name="Caption" value="%#20002%"/>)", true, false, ""},
        ByNameCase{R"(<property name="Caption.Key" value="20002"/>)", true, false, ""},
        ByNameCase{"", true, false, ""}));

struct StepCase {
    int step;
    bool offered;  // an offered update to level 42
    const char* textmap;
    const char* language;
    bool result;
    const char* text;
};

class StepText : public DataFixture, public ::testing::WithParamInterface<StepCase> {};

// The row's map entries are wrapped in a textmap. The language is set before the optional answer
// with level 42 is parsed.
TEST_P(StepText, Table) {
    const StepCase& c = GetParam();
    Load(std::string("<textmap>") + c.textmap + "</textmap>");
    Data().SetLanguage(c.language);
    if (c.offered) {
        ASSERT_TRUE(Data().ParseUpdateDescription(test::Answer(test::Online(42, "full.7z"))));
    }
    std::string text = "before";
    EXPECT_EQ(Data().GetStepText(c.step, text), c.result);
    EXPECT_EQ(text, c.text);
}

// The Download sentence depends on the offer: with one it is formatted with level 42, without one
// it is a waiting sentence. Steps with no sentence return false and clear the output. Mapping a
// step's key to a number with no text gives the starred German fallback, which returns true only
// for the formatted sentence. In the last row, other "%" sequences in the translation stay as
// literal text.
INSTANTIATE_TEST_SUITE_P(
    Table, StepText,
    ::testing::Values(
        StepCase{Step::Download, true, "", "de", true, "Download der Installation mit Update 42 gestartet."},
        StepCase{Step::Download, false, "", "de", true, "Download ist in Bearbeitung, bitte warten . . ."},
        StepCase{Step::Decrypt, true, "", "en", true, "File check is performed."},
        StepCase{Step::Verify, false, "", "de", true, "Prüfung der Datei wird durchgeführt."},
        StepCase{Step::Unpack, false, "", "de", true, "Entpacken der Datei wird durchgeführt."},
        StepCase{Step::SelectFolder, true, "", "de", false, ""},
        StepCase{Step::Done, true, "", "de", false, ""}, StepCase{Step::Faulted, true, "", "de", false, ""},
        StepCase{-1, true, "", "de", false, ""},
        // no translation: the German fallbacks, the formatted one still true
        StepCase{Step::Download, true, R"(<map key="14525" value="99999"/>)", "de", true,
                 "*Download der Installation mit Update 42 gestartet."},
        StepCase{Step::Download, false, R"(<map key="13197" value="99999"/>)", "de", false,
                 "*Download der Datei wird durchgeführt."},
        StepCase{Step::Verify, false, R"(<map key="14537" value="99999"/>)", "de", false,
                 "*Prüfung der Datei wird durchgeführt."},
        StepCase{Step::Unpack, false, R"(<map key="14528" value="99999"/>)", "de", false,
                 "*Entpacken der Datei wird durchgeführt."},
        // a translation carrying other conversions cannot upset the formatting
        StepCase{Step::Download, true, R"(<map key="14525" value="20003"/>)", "fr", true,
                 "Format 42 %n %d"}));

// Without a DefaultLanguage property the default is "en". Each Load makes a new object, so the
// second reading comes from its own configuration.
TEST_F(DataText, DefaultLanguageReadFromConfigurationAndKept) {
    Load("");
    EXPECT_EQ(Data().GetDefaultLanguage(), "en");
    Load(R"(<property name="DefaultLanguage" value="fr"/>)");
    EXPECT_EQ(Data().GetDefaultLanguage(), "fr");
}

}  // namespace
}  // namespace wendra
