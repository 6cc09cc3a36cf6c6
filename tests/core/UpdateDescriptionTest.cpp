// Reading update-description answers into the current variant and choosing the offered update.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/DataFixture.h"
#include "core/UpdateDescriptionParser.h"

namespace wendra {
namespace {

using test::Answer;
using test::DataFixture;
using test::Online;

// One table row: the input answer and beta setting, then everything expected after
// ParseUpdateDescription returns, namely its result, the array's size, which file is offered,
// whether the array is marked complete and the highest level seen.
struct ParseCase {
    const char* name;
    bool beta;
    std::string answer;
    bool result;
    std::size_t count;    // descriptions in the array afterwards
    const char* offered;  // file name of the offered update, nullptr for none
    // Whether the array is marked complete after the parse.
    bool complete;
    // The highest "to" level read, counting entries that are never offered.
    int highest;
};

// An offline entry carries only from, to and status; OfflineNeedsNoMore shows that the parser
// accepts it without the download attributes an online entry must have.
std::string Offline(int to) {
    return "<update from=\"0\" to=\"" + std::to_string(to) + "\" status=\"offline\"/>";
}

class ParseAnswer : public DataFixture, public ::testing::WithParamInterface<ParseCase> {};

// Beta is set before the variant is selected and the answer is parsed. The answer is stored in the
// current variant's array, which is then compared with the row.
TEST_P(ParseAnswer, Table) {
    const ParseCase& c = GetParam();
    Load("");
    Data().SetBeta(c.beta);
    Data().SelectVariant("v");
    EXPECT_EQ(Data().ParseUpdateDescription(c.answer), c.result);
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetSize(), c.count);
    EXPECT_EQ(updates.IsComplete(), c.complete);
    EXPECT_EQ(updates.GetHighestLevel(), c.highest);
    CSecureUpdateDescription offered;
    if (c.offered == nullptr) {
        EXPECT_FALSE(Data().GetOfferedDescription(offered));
    } else {
        ASSERT_TRUE(Data().GetOfferedDescription(offered));
        EXPECT_EQ(offered.fileName, c.offered);
    }
}

// Example: levels 5, 7 and 9 with 9 passed "beta" give level 7 without beta but 9 with it, while
// the highest level stays 9 either way. A later lower or equal level never displaces the first
// pick. Entries that are offline, have another status, or have an unsafe or reserved file name are
// counted in the highest level but never offered. A missing required attribute returns false and
// keeps what was read before it. Two entities fill one array, and the highest level across both is
// offered.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseAnswer,
    ::testing::Values(
        ParseCase{"ReleasedHighestWithoutBeta", false,
                  Answer(Online(5, "l5.7z") + Online(7, "l7.7z") + Online(9, "l9.7z", "beta")), true, 3,
                  "l7.7z", true, 9},
        ParseCase{"BetaHighestWithBeta", true,
                  Answer(Online(5, "l5.7z") + Online(7, "l7.7z") + Online(9, "l9.7z", "beta")), true, 3,
                  "l9.7z", true, 9},
        ParseCase{"LowerLaterDoesNotReplace", false, Answer(Online(7, "l7.7z") + Online(5, "l5.7z")), true, 2,
                  "l7.7z", true, 7},
        ParseCase{"SameLevelFirstWins", false, Answer(Online(7, "first.7z") + Online(7, "second.7z")), true,
                  2, "first.7z", true, 7},
        ParseCase{"OfflineHigherListedNeverOffered", true, Answer(Online(5, "l5.7z") + Offline(9)), true, 2,
                  "l5.7z", true, 9},
        ParseCase{"OtherStatusNeverOffered", true,
                  Answer(R"(<update from="0" to="6" status="pending" uri="u" size="1" md5="m" key="k"
                              provided="p" released="r" filename="p.7z"/>)"),
                  true, 1, nullptr, true, 6},
        ParseCase{"NoReleasedCountsAsBeta", false, Answer(Online(5, "l5.7z", "<none>")), true, 1, nullptr,
                  true, 5},
        ParseCase{"NoReleasedOfferedWithBeta", true, Answer(Online(5, "l5.7z", "<none>")), true, 1, "l5.7z",
                  true, 5},
        ParseCase{"EmptyReleasedCountsAsBeta", false, Answer(Online(5, "l5.7z", "")), true, 1, nullptr, true,
                  5},
        // a name from the answer that is no plain file name is never downloaded
        ParseCase{"PathInFileNameNotOffered", false, Answer(Online(5, "l5.7z") + Online(8, "../../l8.7z")),
                  true, 2, "l5.7z", true, 8},
        ParseCase{"EmptyFileNameNotOffered", false, Answer(Online(5, "")), true, 1, nullptr, true, 5},
        // the program's record of its own files must never be a download's name: downloaded bytes
        // would replace it and could then name a user's file as one the program may delete
        ParseCase{"RecordNameNotOffered", false, Answer(Online(5, "l5.7z") + Online(8, ".wendra-files")),
                  true, 2, "l5.7z", true, 8},
        ParseCase{"RecordTempNameNotOffered", false,
                  Answer(Online(5, "l5.7z") + Online(8, ".wendra-files.new")), true, 2, "l5.7z", true, 8},
        // required attributes missing: false, what was read stays, not complete
        ParseCase{"MissingMd5", false,
                  Answer(Online(5, "l5.7z") +
                         R"(<update from="0" to="6" status="online" uri="u" size="1" key="k" provided="p"
                              released="r" filename="l6.7z"/>)"),
                  false, 2, "l5.7z", false, 6},
        ParseCase{"MissingTo", false, Answer(R"(<update from="0" status="online"/>)"), false, 1, nullptr,
                  false, 0},
        ParseCase{"MissingFrom", false, Answer(R"(<update to="4" status="online"/>)"), false, 1, nullptr,
                  false, 0},
        ParseCase{"MissingStatus", false, Answer(R"(<update from="0" to="4"/>)"), false, 1, nullptr, false,
                  4},
        ParseCase{"MissingFileName", false,
                  Answer(R"(<update from="0" to="6" status="online" uri="u" size="1" md5="m" key="k"
                              provided="p" released="r"/>)"),
                  false, 1, nullptr, false, 6},
        ParseCase{"OfflineNeedsNoMore", false, Answer(Offline(3)), true, 1, nullptr, true, 3},
        // no entity, or none with a name: nothing read, not complete
        ParseCase{"NoForEntity", false, "<updates/>", true, 0, nullptr, false, 0},
        ParseCase{"ForEntityWithoutName", false,
                  "<updates><for-entity level=\"2\">" + Online(5, "l5.7z") + "</for-entity></updates>", true,
                  0, nullptr, false, 0},
        ParseCase{"EmptyForEntity", false, Answer(""), true, 0, nullptr, true, 0},
        ParseCase{"TwoEntitiesShareTheArray", false,
                  "<updates><for-entity name=\"a\">" + Online(5, "a5.7z") +
                      "</for-entity><for-entity name=\"b\">" + Online(6, "b6.7z") + "</for-entity></updates>",
                  true, 2, "b6.7z", true, 6},
        ParseCase{"NotXml", false, "this is no answer", false, 0, nullptr, false, 0},
        ParseCase{"Empty", false, "", false, 0, nullptr, false, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Fixture for the single-answer checks below; each test loads its own configuration and selects a
// variant.
class UpdateDescription : public DataFixture {};

// Each attribute of the one update is stored as given. Entity name and level come from the
// for-entity element. As the only online entry, index 0 is the one offered.
TEST_F(UpdateDescription, FieldsAreStored) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(
        R"(<updates service="s" date="d"><for-entity name="orva.cat;0" level="12">
             <update from="3" to="12" status="online" uri="http://files/full.bin" size="5000000000"
                     md5="0123456789abcdef0123456789abcdef" key="00112233" provided="2026-03-01"
                     released="2026-03-02" filename="full.bin"/></for-entity></updates>)"));
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetEntityName(), "orva.cat;0");
    EXPECT_EQ(updates.GetLevel(), 12);
    EXPECT_EQ(updates.GetOfferedIndex(), 0);
    const CSecureUpdateDescription& d = updates.GetAt(0);
    EXPECT_EQ(d.from, 3);
    EXPECT_EQ(d.to, 12);
    EXPECT_EQ(d.status, CSecureUpdateDescription::kStatusOnline);
    EXPECT_EQ(d.address, "http://files/full.bin");
    EXPECT_EQ(d.size, 5'000'000'000ULL);  // beyond 32 bits, exact
    EXPECT_EQ(d.digest, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(d.key, "00112233");
    EXPECT_EQ(d.provided, "2026-03-01");
    EXPECT_EQ(d.released, "2026-03-02");
    // GetOfferedSize and GetOfferedUri read the offered entry, so they return the stored 64-bit
    // size and address unchanged.
    std::uint64_t size = 0;
    EXPECT_TRUE(Data().GetOfferedSize(size));
    EXPECT_EQ(size, 5'000'000'000ULL);
    std::string uri;
    EXPECT_TRUE(Data().GetOfferedUri(uri));
    EXPECT_EQ(uri, "http://files/full.bin");
}

TEST_F(UpdateDescription, HttpsReplacement) {
    Load(R"(<property name="Download.HttpsReplace" value="true"/>)");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "a.7z", "r", "1", "http://host/http://x") +
                                                     Online(2, "b.7z", "r", "1", "https://host/y") +
                                                     Online(3, "c.7z", "r", "1", "HTTP://host/z"))));
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetAt(0).address, "https://host/https://x");
    EXPECT_EQ(updates.GetAt(1).address, "https://host/y");
    EXPECT_EQ(updates.GetAt(2).address, "HTTP://host/z");
}

// Without the property, a plain http address is stored exactly as received.
TEST_F(UpdateDescription, AddressesKeptWithoutHttpsReplacement) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "a.7z", "r", "1", "http://host/a"))));
    EXPECT_EQ(Data().GetCurrentVariantData().GetUpdates().GetAt(0).address, "http://host/a");
}

// The answer declares ISO-8859-1, so the single byte E9 is converted and stored as the two UTF-8
// bytes C3 A9 in both the entity name and the file name.
TEST_F(UpdateDescription, DeclaredEncodingApplies) {
    Load("");
    Data().SelectVariant("v");
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><u><for-entity name=\"caf\xE9\">" +
        Online(1, "r\xE9sum\xE9.7z") + "</for-entity></u>";
    ASSERT_TRUE(Data().ParseUpdateDescription(answer));
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetEntityName(), "caf\xC3\xA9");
    EXPECT_EQ(updates.GetAt(0).fileName, "r\xC3\xA9sum\xC3\xA9.7z");
}

// A parse that fails on malformed XML leaves the earlier array untouched: both entries remain, it
// stays complete, and index 1 (b.7z, level 5) is still offered.
TEST_F(UpdateDescription, FailedLoadLeavesTheArrayAlone) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, "a.7z") + Online(5, "b.7z"))));
    EXPECT_FALSE(Data().ParseUpdateDescription("<broken"));
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetSize(), 2u);
    EXPECT_TRUE(updates.IsComplete());
    EXPECT_EQ(updates.GetOfferedIndex(), 1);
}

// A second answer replaces the entries, but the highest level keeps the earlier 9. The offered
// level, however, follows the new entry, which is 3.
TEST_F(UpdateDescription, NewAnswerReplacesButHighestLevelStays) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(9, "a.7z"))));
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(3, "b.7z"))));
    const CSecureUpdateDescriptionArray& updates = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updates.GetSize(), 1u);
    EXPECT_EQ(updates.GetAt(0).fileName, "b.7z");
    EXPECT_EQ(updates.GetHighestLevel(), 9);
    int level = 0;
    EXPECT_TRUE(Data().GetOfferedLevel(level));
    EXPECT_EQ(level, 3);
}

// Each variant keeps its own array: parsing for south leaves north's n.7z in place, and the
// offered description comes from the selected variant, south.
TEST_F(UpdateDescription, AnswerGoesToTheCurrentVariantOnly) {
    Load("");
    Data().SelectVariant("north");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "n.7z"))));
    Data().SelectVariant("south");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(2, "s.7z"))));
    ASSERT_NE(Data().FindVariantData("north"), nullptr);
    EXPECT_EQ(Data().FindVariantData("north")->GetUpdates().GetAt(0).fileName, "n.7z");
    CSecureUpdateDescription offered;
    ASSERT_TRUE(Data().GetOfferedDescription(offered));
    EXPECT_EQ(offered.fileName, "s.7z");
}

// An answer at the size limit of the transport (1 MiB) holds about 25 000 updates; reading them
// must cost a pass over the list, not one per update.
TEST_F(UpdateDescription, AnswerWithTwentyFiveThousandUpdatesParsesQuickly) {
    Load("");
    Data().SelectVariant("v");
    constexpr int kUpdates = 25'000;
    std::string updates;
    // Only every thousandth level is online, named l1000.7z, l2000.7z and so on; the other 24 975
    // are offline, which keeps the answer large but cheap to build.
    for (int i = 1; i <= kUpdates; ++i) {
        if (i % 1000 != 0) {
            updates += Offline(i);
            continue;
        }
        std::string name = std::to_string(i);
        name.insert(0, 1, 'l');
        name += ".7z";
        updates += Online(i, name);
    }
    const std::string answer = Answer(updates);
    // This guards that the generated answer really exceeds the 1 000 000-byte mark the timing
    // claim is about.
    ASSERT_GT(answer.size(), 1'000'000u);

    // A steady clock is used, so wall-clock changes cannot distort the measurement; the two-second
    // bound leaves room for slow machines while still catching work repeated per update.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Data().ParseUpdateDescription(answer));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    const CSecureUpdateDescriptionArray& updatesRead = Data().GetCurrentVariantData().GetUpdates();
    EXPECT_EQ(updatesRead.GetSize(), static_cast<std::size_t>(kUpdates));
    EXPECT_TRUE(updatesRead.IsComplete());
    EXPECT_EQ(updatesRead.GetHighestLevel(), kUpdates);
    // The last entry, at index 24 999, is level 25 000; it is online and the highest, so it is
    // offered.
    EXPECT_EQ(updatesRead.GetOfferedIndex(), kUpdates - 1);
    // Index i holds level i + 1: index 999 is the online level 1000, and index 1000 is the offline
    // level 1001.
    EXPECT_EQ(updatesRead.GetAt(999).fileName, "l1000.7z");
    EXPECT_EQ(updatesRead.GetAt(1000).status, CSecureUpdateDescription::kStatusOffline);
}

// Only an attribute named exactly "key" is masked. Its value becomes four asterisks whatever its
// length or quote character, and the original quotes and any whitespace around "=" are kept. If a
// key value never closes, the output ends at the asterisks, and everything after it is dropped.
TEST(LoggableUpdateDescription, KeysAreHiddenAndTheRestStays) {
    const struct {
        std::string answer;
        std::string shown;
    } cases[] = {
        {R"(<update md5="0123" key="ABCD" size="1"/>)", R"(<update md5="0123" key="****" size="1"/>)"},
        {"<update key='AB\"CD' to=\"2\"/>", "<update key='****' to=\"2\"/>"},
        {"<update\n\tkey = \"ABCD\"/>", "<update\n\tkey = \"****\"/>"},
        {R"(<a key="1"/><b key="22"/>)", R"(<a key="****"/><b key="****"/>)"},
        {R"(<update key=""/>)", R"(<update key="****"/>)"},
        // other names that end in "key", and a key in text, stay as they are
        {R"(<value monkey="m" key-id="1">key="x"</value>)",
         R"(<value monkey="m" key-id="1">key="x"</value>)"},
        // an unterminated value hides the rest
        {R"(<update key="ABCD/><update key='EF)", R"(<update key="****)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoggableUpdateDescription(c.answer), c.shown) << c.answer;
}

TEST(LoggableUpdateDescription, WideAnswerIsShownByItsLengthOnly) {
    // The length is given explicitly because the literal holds NUL bytes between its characters;
    // without the count, the string would stop at the first NUL.
    const std::string wide("<\0u\0 \0k\0e\0y\0=\0\"\0A\0\"\0", 20);
    EXPECT_EQ(LoggableUpdateDescription(wide), "(20 bytes, not shown)");
}

}  // namespace
}  // namespace wendra
