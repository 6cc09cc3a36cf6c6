// Variants: selection, the current variant, the selected total, downloaded sizes, superseded
// files and the service names of all variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataFixture.h"

namespace wendra {
namespace {

using test::Answer;
using test::DataFixture;
using test::Online;
using Names = std::vector<std::string>;

// A variant list given as item children, with one group per variant that holds its own service
// name.
const char* const kTwoVariants = R"(
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>
  <group name="north"><property name="Download.ServiceName" value="svc_north"/></group>
  <group name="south"><property name="Download.ServiceName" value="svc_south"/></group>)";

class DataVariants : public DataFixture {};

// Before selection no data exists under the name. SelectVariant creates empty data and makes it
// current. Without updates, the offered size and level fail and set their outputs to 0.
TEST_F(DataVariants, UnknownVariantIsCreatedEmpty) {
    Load("");
    EXPECT_EQ(Data().FindVariantData("nowhere"), nullptr);
    EXPECT_TRUE(Data().SelectVariant("nowhere"));
    CWendraVariantData* variant = Data().FindVariantData("nowhere");
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(&Data().GetCurrentVariantData(), variant);
    EXPECT_EQ(variant->GetName(), "nowhere");
    EXPECT_EQ(variant->GetUpdates().GetSize(), 0u);
    std::uint64_t size = 7;
    EXPECT_FALSE(Data().GetOfferedSize(size));
    EXPECT_EQ(size, 0u);
    int level = 7;
    EXPECT_FALSE(Data().GetOfferedLevel(level));
    EXPECT_EQ(level, 0);
}

// Selecting a variant also picks the property group. A property in that group wins, and a variant
// without a group reads the global value.
TEST_F(DataVariants, SelectionSetsTheGroupOfPropertyLookUps) {
    Load(R"(<property name="Text" value="global"/>
            <group name="north"><property name="Text" value="north text"/></group>)");
    std::string text;
    Data().SelectVariant("north");
    ASSERT_TRUE(Data().GetProperty("Text", text));
    EXPECT_EQ(text, "north text");
    Data().SelectVariant("south");
    ASSERT_TRUE(Data().GetProperty("Text", text));
    EXPECT_EQ(text, "global");
}

// SetGroup with an empty name brings back the default variant data that was current right after
// Load. SetGroup by name gives the very object that SelectVariant created.
TEST_F(DataVariants, EmptyGroupMeansTheDefaultVariantData) {
    Load("");
    CWendraVariantData& defaultData = Data().GetCurrentVariantData();
    Data().SelectVariant("north");
    CWendraVariantData& north = Data().GetCurrentVariantData();
    EXPECT_NE(&north, &defaultData);
    Data().SetGroup({});
    EXPECT_EQ(&Data().GetCurrentVariantData(), &defaultData);
    Data().SetGroup("north");
    EXPECT_EQ(&Data().GetCurrentVariantData(), &north);
}

// The list comes from the global property and is not looked up again per group. After selecting
// "north", which has no list of its own, the same two names come back.
TEST_F(DataVariants, VariantNamesAreReadOnce) {
    Load(kTwoVariants);
    Names names;
    EXPECT_TRUE(Data().GetVariants(names));
    EXPECT_EQ(names, (Names{"north", "south"}));
    EXPECT_TRUE(Data().HasSeveralVariants());
    // a variant's group has no list of its own; the first reading stays whatever the group
    Data().SelectVariant("north");
    EXPECT_TRUE(Data().GetVariants(names));
    EXPECT_EQ(names, (Names{"north", "south"}));
}

// With no list configured the call still succeeds, clears "stale", and reports that there are not
// several variants.
TEST_F(DataVariants, NoVariantsConfigured) {
    Load("");
    Names names{"stale"};
    EXPECT_TRUE(Data().GetVariants(names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Data().HasSeveralVariants());
}

// Only variants whose answer parsed completely count toward the total. North (10) counts; south,
// whose answer failed part way, does not; east has no answer; west does not exist. That gives 10.
// After south parses fully, the total is 10 + 20 = 30, and an empty selection gives 0.
TEST_F(DataVariants, SelectedTotalCountsCompleteVariantsOnly) {
    Load("");
    Data().SelectVariant("north");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "n.7z", "released", "10"))));
    Data().SelectVariant("south");
    // an answer that breaks off leaves the variant incomplete, with an offered update read before
    ASSERT_FALSE(Data().ParseUpdateDescription(
        Answer(Online(5, "s.7z", "released", "20") + R"(<update from="0" status="online"/>)")));
    // The failed parse still left an offered update, so south is left out of the total for being
    // incomplete, not for lacking an offer.
    ASSERT_NE(Data().GetCurrentVariantData().GetUpdates().GetOffered(), nullptr);
    Data().SelectVariant("east");  // no answer at all

    std::uint64_t total = 99;
    EXPECT_TRUE(Data().SetSelectedVariants({"north", "south", "east", "west"}));
    EXPECT_TRUE(Data().GetSelectedTotalSize(total));
    EXPECT_EQ(total, 10u);

    Data().SelectVariant("south");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "s.7z", "released", "20"))));
    EXPECT_TRUE(Data().SetSelectedVariants({"north", "south"}));
    EXPECT_TRUE(Data().GetSelectedTotalSize(total));
    EXPECT_EQ(total, 30u);
    EXPECT_TRUE(Data().SetSelectedVariants({}));
    EXPECT_TRUE(Data().GetSelectedTotalSize(total));
    EXPECT_EQ(total, 0u);
}

// With nothing selected, the list is one empty name, standing for the default variant, and the
// count is 1.
TEST_F(DataVariants, SelectionOrDefault) {
    Load("");
    Names names;
    Data().GetSelectedVariantsOrDefault(names);
    EXPECT_EQ(names, (Names{""}));
    EXPECT_EQ(Data().GetSelectedVariantCount(), 1);
    Data().SetSelectedVariants({"a", "b", "c"});
    Data().GetSelectedVariantsOrDefault(names);
    EXPECT_EQ(names, (Names{"a", "b", "c"}));
    EXPECT_EQ(Data().GetSelectedVariantCount(), 3);
}

// A later size for the same name replaces the earlier one, and 64-bit values are kept whole. A
// variant with no size set reads 0 with true.
TEST_F(DataVariants, DownloadedSizesPerVariant) {
    Load("");
    Data().SetVariantDownloadedSize("", 5);  // the default variant (no group)
    Data().SetVariantDownloadedSize("north", 100);
    Data().SetVariantDownloadedSize("south", 7);
    Data().SetVariantDownloadedSize("south", 0x1'0000'0000ULL);
    Data().SelectVariant("east");

    std::uint64_t size = 99;
    EXPECT_TRUE(Data().GetVariantDownloadedSize(size));
    EXPECT_EQ(size, 0u);
    Data().SelectVariant("north");
    EXPECT_TRUE(Data().GetVariantDownloadedSize(size));
    EXPECT_EQ(size, 100u);
    // By name, whichever variant is current.
    EXPECT_TRUE(Data().GetVariantDownloadedSize("south", size));
    EXPECT_EQ(size, 0x1'0000'0000ULL);
    EXPECT_TRUE(Data().GetVariantDownloadedSize("", size));
    EXPECT_EQ(size, 5u);

    // The selected total is 0x1'0000'0000 + 100 = 0x1'0000'0064.
    Data().SetSelectedVariants({"north", "south"});
    EXPECT_TRUE(Data().GetSelectedDownloadedSize(size));
    EXPECT_EQ(size, 0x1'0000'0064ULL);
    // "South" matches no stored name, so only north's 100 is summed.
    Data().SetSelectedVariants({"South", "north"});  // names compare exactly
    EXPECT_TRUE(Data().GetSelectedDownloadedSize(size));
    EXPECT_EQ(size, 100u);
}

// For each selected variant, only released online updates below the offered level with a plain
// file name are listed. North offers n5, so n3 is listed, while beta, unmarked, empty-marked,
// nameless, offline and "../" entries are not. South offers s8, so s7 is listed. West is not
// selected and "missing" has no data.
TEST_F(DataVariants, SupersededFilesOfEverySelectedVariant) {
    Load("");
    const std::string north =
        Answer(Online(3, "n3.7z") + Online(5, "n5.7z") + Online(4, "n4beta.7z", "beta") +
               Online(2, "n2nomark.7z", "<none>") + Online(1, "n1empty.7z", "") +
               R"(<update from="0" to="6" status="offline"/>)" + Online(2, "", "released") +
               Online(1, "../escape.7z"));
    Data().SelectVariant("north");
    ASSERT_TRUE(Data().ParseUpdateDescription(north));
    Data().SelectVariant("south");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(8, "s8.7z") + Online(7, "s7.7z"))));
    Data().SelectVariant("west");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "w1.7z") + Online(2, "w2.7z"))));

    Data().SetSelectedVariants({"north", "south", "missing"});
    Names names{"stale"};
    EXPECT_TRUE(Data().GetSupersededFileNames(names));
    EXPECT_EQ(names, (Names{"n3.7z", "s7.7z"}));
}

// With no selection the default variant is used, so a.7z, below the offered b.7z, is listed.
TEST_F(DataVariants, SupersededFilesOfTheDefaultVariant) {
    Load("");
    Data().SelectVariant("");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(1, "a.7z") + Online(2, "b.7z"))));
    Names names;
    EXPECT_TRUE(Data().GetSupersededFileNames(names));
    EXPECT_EQ(names, (Names{"a.7z"}));
}

// The current variant's name comes first, then the names of the groups in order. Duplicates, empty
// values and groups without the property are skipped. Group "e" does not fall back to the global
// name, which is why "svc_global" disappears once "b" is current.
TEST_F(DataVariants, ServiceNamesCurrentFirstEachOnce) {
    Load(R"(<property name="Download.ServiceName" value="svc_global"/>
            <group name="a"><property name="Download.ServiceName" value="svc_a"/></group>
            <group name="b"><property name="Download.ServiceName" value="svc_b"/></group>
            <group name="c"><property name="Download.ServiceName" value="svc_a"/></group>
            <group name="d"><property name="Download.ServiceName" value=""/></group>
            <group name="e"/>)");
    Names names{"stale"};
    EXPECT_TRUE(Data().GetServiceNames(names));
    EXPECT_EQ(names, (Names{"svc_global", "svc_a", "svc_b"}));
    Data().SelectVariant("b");
    EXPECT_TRUE(Data().GetServiceNames(names));
    EXPECT_EQ(names, (Names{"svc_b", "svc_a"}));
}

// Without groups the call returns false but still gives the current name. With nothing configured
// it returns false and an empty list.
TEST_F(DataVariants, ServiceNamesWithoutGroups) {
    Load(R"(<property name="Download.ServiceName" value="svc_global"/>)");
    Names names;
    EXPECT_FALSE(Data().GetServiceNames(names));
    EXPECT_EQ(names, (Names{"svc_global"}));
    Load("");
    EXPECT_FALSE(Data().GetServiceNames(names));
    EXPECT_TRUE(names.empty());
}

// The working variant is kept apart from the current one. Unset, it returns false and clears the
// output; setting it leaves the current variant unchanged. The empty name is a valid working
// variant.
TEST_F(DataVariants, TheWorkingVariantIsNotTheCurrentOne) {
    Load("");
    std::string name = "stale";
    EXPECT_FALSE(Data().GetWorkingVariant(name));
    EXPECT_EQ(name, "");
    Data().SelectVariant("north");
    Data().SetWorkingVariant("south");
    EXPECT_TRUE(Data().GetWorkingVariant(name));
    EXPECT_EQ(name, "south");
    EXPECT_EQ(Data().GetCurrentVariantData().GetName(), "north");
    Data().SetWorkingVariant("");  // the default variant is a variant too
    EXPECT_TRUE(Data().GetWorkingVariant(name));
    EXPECT_EQ(name, "");
}

// The speed and remaining time belong to the variant that measured them: the next one starts
// without them, the same one keeps them.
TEST_F(DataVariants, ANewWorkingVariantStartsWithoutTheFiguresOfThePrevious) {
    Load("");
    const struct {
        const char* next;
        int speed;
        int remaining;
    } cases[] = {
        {"north", 125'000, 3725},  // the same variant again
        {"south", 0, 0},
        {"", 0, 0},
    };
    // Each round measures under "north" and then switches. Setting the same name keeps the speed
    // and remaining time. Any other name, including the default "", resets both to 0 while the
    // getters still return true.
    for (const auto& c : cases) {
        Data().SetWorkingVariant("north");
        Data().SetSpeed(125'000);
        Data().SetRemainingSeconds(3725);
        Data().SetWorkingVariant(c.next);
        int speed = -1;
        int remaining = -1;
        EXPECT_TRUE(Data().GetSpeed(speed));
        EXPECT_TRUE(Data().GetRemainingSeconds(remaining));
        EXPECT_EQ(speed, c.speed) << c.next;
        EXPECT_EQ(remaining, c.remaining) << c.next;
    }
}

}  // namespace
}  // namespace wendra
