// The marker that tells a complete installation from a folder of the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pipeline/InstalledMarker.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kDigestA = "0123456789abcdef0123456789ABCDEF";
constexpr const char* kDigestB = "fedcba9876543210fedcba9876543210";

class InstalledMarker : public ::testing::Test {
protected:
    fs::path Marker() const { return dir_ / CInstalledMarker::kFileName; }
    TempDir dir_{"wendra-marker"};
};

TEST_F(InstalledMarker, RecordsUpdatesByDigestAndLevel) {
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
    ASSERT_TRUE(CInstalledMarker::Add(dir_.path(), kDigestA, 7));
    EXPECT_TRUE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
    EXPECT_TRUE(CInstalledMarker::Has(dir_.path(), "0123456789ABCDEF0123456789abcdef", 7));  // any case
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 8));
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestB, 7));
    EXPECT_EQ(ReadFileBytes(Marker()), "0123456789abcdef0123456789abcdef 7\n");

    // Variants sharing a folder each have their line; adding twice keeps one.
    ASSERT_TRUE(CInstalledMarker::Add(dir_.path(), kDigestB, 3));
    ASSERT_TRUE(CInstalledMarker::Add(dir_.path(), kDigestA, 7));
    EXPECT_EQ(ReadFileBytes(Marker()),
              "0123456789abcdef0123456789abcdef 7\nfedcba9876543210fedcba9876543210 3\n");

    ASSERT_TRUE(CInstalledMarker::Remove(dir_.path(), kDigestA, 7));
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
    EXPECT_TRUE(CInstalledMarker::Has(dir_.path(), kDigestB, 3));
    EXPECT_TRUE(CInstalledMarker::Remove(dir_.path(), kDigestA, 7));  // not there: nothing to do
    ASSERT_TRUE(CInstalledMarker::Remove(dir_.path(), kDigestB, 3));
    EXPECT_FALSE(fs::exists(Marker()));  // the last one takes the file along
    EXPECT_TRUE(CInstalledMarker::Remove(dir_.path(), kDigestB, 3));
    // Nothing else was left in the folder (no temporary files).
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(InstalledMarker, RecordsNothingItCannotTellApart) {
    // A digest that is no hexadecimal text could break the line format.
    EXPECT_FALSE(CInstalledMarker::Add(dir_.path(), "", 7));
    EXPECT_FALSE(CInstalledMarker::Add(dir_.path(), "abc 7\nabd", 7));
    EXPECT_FALSE(fs::exists(Marker()));
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), "", 0));

    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"line cut short", "0123456789abcdef0123456789abcdef 7"},
        {"other level", "0123456789abcdef0123456789abcdef 70\n"},
        {"too large", std::string(CInstalledMarker::kMaxSize, '\n') + "0123456789abcdef0123456789abcdef 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Marker(), c.content);
        EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
    }
    // A marker that is a folder records nothing and cannot be written over.
    fs::remove(Marker());
    fs::create_directories(Marker() / "x");
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
    EXPECT_FALSE(CInstalledMarker::Add(dir_.path(), kDigestA, 7));
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 7));
}

TEST_F(InstalledMarker, NegativeAndLargeLevelsAreTheirOwn) {
    ASSERT_TRUE(CInstalledMarker::Add(dir_.path(), kDigestA, -1));
    ASSERT_TRUE(CInstalledMarker::Add(dir_.path(), kDigestA, 2147483647));
    EXPECT_TRUE(CInstalledMarker::Has(dir_.path(), kDigestA, -1));
    EXPECT_TRUE(CInstalledMarker::Has(dir_.path(), kDigestA, 2147483647));
    EXPECT_FALSE(CInstalledMarker::Has(dir_.path(), kDigestA, 1));
}

}  // namespace
}  // namespace wendra
