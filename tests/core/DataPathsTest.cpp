// Paths derived from the download folder and the offered update, the installation folder rules,
// the required space and the download folder check by the controller.
#include <gtest/gtest.h>

#include <string>

#include "core/DataFixture.h"
#include "core/IApplicationControlForData.h"

namespace wendra {
namespace {

using test::Answer;
using test::DataFixture;
using test::Online;

class DataPaths : public DataFixture {};

// The download folder is tried with and without a trailing slash, and both forms must give exactly
// one separator before the offered file name; the temporary path is always the file path with
// ".tmp" appended.
TEST_F(DataPaths, OfferedFileAndTempPath) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, "full.level4.7z"))));
    for (const char* folder : {"/data/dl", "/data/dl/"}) {
        Data().SetDefaultDownloadFolder(folder);
        std::string path;
        EXPECT_TRUE(Data().GetOfferedFilePath(path));
        EXPECT_EQ(path, "/data/dl/full.level4.7z");
        EXPECT_TRUE(Data().GetOfferedTempPath(path));
        EXPECT_EQ(path, "/data/dl/full.level4.7z.tmp");
    }
}

// No answer has been parsed, so the variant offers no update. Both path getters must fail and must
// clear an output that held "stale", not leave it as it was.
TEST_F(DataPaths, NoOfferedUpdateNoPath) {
    Load("");
    Data().SetDefaultDownloadFolder("/data/dl");
    Data().SelectVariant("v");
    std::string path = "stale";
    EXPECT_FALSE(Data().GetOfferedFilePath(path));
    EXPECT_EQ(path, "");
    path = "stale";
    EXPECT_FALSE(Data().GetOfferedTempPath(path));
    EXPECT_EQ(path, "");
}

// An update is offered, but no download folder was ever set. The getters must fail rather than
// join an empty folder to the file name. The installation folder fails as well, since it is built
// under the download folder.
TEST_F(DataPaths, NoDownloadFolderNoPath) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, "full.7z"))));
    std::string path;
    EXPECT_FALSE(Data().GetOfferedFilePath(path));  // never "/full.7z"
    EXPECT_FALSE(Data().GetInstallFolder(path));
}

// One row of the installation-folder table. `name` becomes the test name through the
// instantiation's name generator, so each row needs a distinct name that is a valid identifier.
struct FolderCase {
    const char* name;
    std::string properties;
    const char* fileName;  // nullptr: no offered update
    bool result;
    const char* folder;  // below "/dl/"
};

class InstallFolder : public DataFixture, public ::testing::WithParamInterface<FolderCase> {};

// Each row loads its own properties, fixes the download folder at "/dl" and the variant at "v",
// and parses an answer only when a file name is given. On success the folder must be "/dl/" plus
// `folder`; on failure the output must be emptied.
TEST_P(InstallFolder, Table) {
    const FolderCase& c = GetParam();
    Load(c.properties);
    Data().SetDefaultDownloadFolder("/dl");
    Data().SelectVariant("v");
    if (c.fileName != nullptr) {
        ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, c.fileName))));
    }
    std::string path = "stale";
    EXPECT_EQ(Data().GetInstallFolder(path), c.result);
    EXPECT_EQ(path, c.result ? std::string("/dl/") + c.folder : std::string());
}

// These two properties give the values for %VERSION% and %PROGENTITY% in the "Placeholders" row,
// where "%PROGENTITY%-%VERSION%" becomes "orva-2026.4".
const char* const kVersion = R"(<property name="Download.ProgVersion" value="2026.4"/>)";
const char* const kEntity = R"(<property name="Download.ProgEntity" value="orva"/>)";

// With no Decompress.Foldername, the folder is the offered file name up to its last dot, so
// "full.level4.7z" gives "full.level4". A configured name is used even with no offer, and a
// variant group's name wins over the global one. A placeholder with no value falls back to the
// file-name rule, or fails when nothing is offered. Empty names, "..", and names with a slash,
// also after substitution, fall back too.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallFolder,
    ::testing::Values(
        FolderCase{"NoKeyUsesFileNameUpToLastDot", "", "full.level4.7z", true, "full.level4"},
        FolderCase{"NoKeyFileNameWithoutDot", "", "archive", true, "archive"},
        FolderCase{"NoKeyNoOffer", "", nullptr, false, ""},
        FolderCase{"Configured", R"(<property name="Decompress.Foldername" value="ORVA"/>)", nullptr, true,
                   "ORVA"},
        FolderCase{"PerVariant",
                   R"(<property name="Decompress.Foldername" value="ORVA"/>
                      <group name="v"><property name="Decompress.Foldername" value="ORVA-v"/></group>)",
                   "x.7z", true, "ORVA-v"},
        FolderCase{"Placeholders",
                   std::string(R"(<property name="Decompress.Foldername" value="%PROGENTITY%-%VERSION%"/>)") +
                       kVersion + kEntity,
                   "x.7z", true, "orva-2026.4"},
        FolderCase{"VersionMissingFallsBack",
                   R"(<property name="Decompress.Foldername" value="ORVA %VERSION%"/>)", "full.level4.7z",
                   true, "full.level4"},
        FolderCase{"EntityMissingFallsBack",
                   R"(<property name="Decompress.Foldername" value="%PROGENTITY%"/>)", "x.7z", true, "x"},
        FolderCase{"VersionMissingNoOffer", R"(<property name="Decompress.Foldername" value="%VERSION%"/>)",
                   nullptr, false, ""},
        // names that would not be a folder inside the download folder fall back
        FolderCase{"EmptyName", R"(<property name="Decompress.Foldername" value=""/>)", "x.7z", true, "x"},
        FolderCase{"DotDot", R"(<property name="Decompress.Foldername" value=".."/>)", "x.7z", true, "x"},
        FolderCase{"WithSlash", R"(<property name="Decompress.Foldername" value="a/../../b"/>)", "x.7z", true,
                   "x"},
        FolderCase{"VersionWithSlash",
                   R"(<property name="Decompress.Foldername" value="v%VERSION%"/>
                      <property name="Download.ProgVersion" value="/../../etc"/>)",
                   "x.7z", true, "x"},
        // a file name whose stem is no folder name gives no folder at all
        FolderCase{"DotFileStem", "", ".7z", false, ""}, FolderCase{"DotDotStem", "", "...7z", false, ""}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Without an offer the call fails. With an offer of 1000001 bytes and no factor set, the result is
// the size itself. Factor 3 gives 3000003, and factor 2.5 gives 2500002.5, which is cut to
// 2500002.
TEST_F(DataPaths, RequiredSpaceIsOfferedSizeTimesFactor) {
    Load("");
    std::uint64_t bytes = 5;
    Data().SelectVariant("v");
    EXPECT_FALSE(Data().GetRequiredSpace(bytes));
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, "x.7z", "released", "1000001"))));
    EXPECT_TRUE(Data().GetRequiredSpace(bytes));
    EXPECT_EQ(bytes, 1000001u);
    Data().SetSpaceFactor(3.0);
    EXPECT_TRUE(Data().GetRequiredSpace(bytes));
    EXPECT_EQ(bytes, 3000003u);
    Data().SetSpaceFactor(2.5);
    EXPECT_TRUE(Data().GetRequiredSpace(bytes));
    EXPECT_EQ(bytes, 2500002u);  // truncated
}

// The largest 64-bit size times 3 does not fit in 64 bits; the result must stop at UINT64_MAX
// instead of wrapping to a small number.
TEST_F(DataPaths, RequiredSpaceBeyondTheRangeIsClamped) {
    Load("");
    Data().SelectVariant("v");
    ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(4, "x.7z", "released", "18446744073709551615"))));
    Data().SetSpaceFactor(3.0);
    std::uint64_t bytes = 0;
    EXPECT_TRUE(Data().GetRequiredSpace(bytes));
    EXPECT_EQ(bytes, UINT64_MAX);
}

// A controller that accepts or refuses, and records which folder the data held during the check.
class FolderCheck : public IApplicationControlForData {
public:
    // Holds a reference to the data object, so it must be built after Load, because Load replaces
    // that object.
    FolderCheck(CWendraData& data, bool accept) : data_(data), accept_(accept) {}
    // Reading the folder during the check shows which value the data holds while it asks the
    // controller. The tests expect the new folder here in both the accepted and the refused case.
    bool CheckDiskSpace() override {
        data_.GetDownloadFolder(seen);  // reads back while the data is setting the folder
        ++calls;
        return accept_;
    }
    std::string seen;
    int calls = 0;

private:
    CWendraData& data_;
    bool accept_;
};

// SetDefaultDownloadFolder does not call the controller, so exactly one check comes from
// SetDownloadFolder. Once accepted, the new folder stays.
TEST_F(DataPaths, DownloadFolderAcceptedByTheController) {
    Load("");
    FolderCheck check(Data(), true);
    Data().SetControl(&check);
    Data().SetDefaultDownloadFolder("/old");
    EXPECT_TRUE(Data().SetDownloadFolder("/new"));
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.seen, "/new");
    std::string folder;
    Data().GetDownloadFolder(folder);
    EXPECT_EQ(folder, "/new");
}

// When the controller refuses, SetDownloadFolder returns false. The controller still saw "/new"
// during the check, but the previous folder "/old" is back in place afterwards.
TEST_F(DataPaths, DownloadFolderRefusedKeepsThePrevious) {
    Load("");
    FolderCheck check(Data(), false);
    Data().SetControl(&check);
    Data().SetDefaultDownloadFolder("/old");
    EXPECT_FALSE(Data().SetDownloadFolder("/new"));
    EXPECT_EQ(check.seen, "/new");
    std::string folder;
    Data().GetDownloadFolder(folder);
    EXPECT_EQ(folder, "/old");
}

}  // namespace
}  // namespace wendra
