/*
 * Tests CDownloadFolder, which opens one folder and then works on single entry names inside it. It
 * classifies entries with Stat, removes files or whole folders, and creates subfolders, never
 * following a symbolic link at the entry itself. The fixture plants links, named like the
 * program's entries, that point at a user's file and folder elsewhere, and the tests check that
 * those targets keep their contents. Open must succeed before the other calls, and a failed Open
 * keeps its errno for Error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "util/DownloadFolder.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A download folder holding the program's entries, a user's file and folder elsewhere, and links
// planted to them under names the program uses.
class DownloadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dl_ / "installed");
        fs::create_directories(mine_ / "folder");
        WriteFileBytes(dl_ / "update.enc.tmp", "12345");
        WriteFileBytes(mine_ / "thesis.odt", "mine");
        WriteFileBytes(mine_ / "folder" / "notes.txt", "mine");
        fs::create_symlink(mine_ / "thesis.odt", dl_ / "file-link");
        fs::create_directory_symlink(mine_ / "folder", dl_ / "folder-link");
        // Open comes after the links are planted, so every test sees them as entries of the
        // folder.
        ASSERT_TRUE(folder_.Open(dl_));
    }

    void ExpectMineIntact() {
        EXPECT_EQ(ReadFileBytes(mine_ / "thesis.odt"), "mine");
        EXPECT_EQ(ReadFileBytes(mine_ / "folder" / "notes.txt"), "mine");
    }

    TempDir dir_{"wendra-dlfolder"};
    const fs::path dl_ = dir_ / "downloads";
    const fs::path mine_ = dir_ / "home";
    CDownloadFolder folder_;
};

TEST_F(DownloadFolderTest, TellsLinksFromTheirTargets) {
    using Kind = CDownloadFolder::Kind;
    // A name with ".." or a slash is not resolved into a parent or a subfolder: Stat reports kNone
    // for it, just as for a missing name.
    const std::pair<const char*, Kind> cases[] = {
        {"update.enc.tmp", Kind::kFile},
        {"installed", Kind::kFolder},
        {"file-link", Kind::kLink},
        {"folder-link", Kind::kLink},
        {"missing", Kind::kNone},
        {"..", Kind::kNone},
        {"a/b", Kind::kNone},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(folder_.Stat(name).kind, kind) << name;
    // For a file, Stat also gives its size in bytes (five for "12345").
    EXPECT_EQ(folder_.Stat("update.enc.tmp").size, 5u);
    EXPECT_EQ(folder_.PathOf("x"), dl_ / "x");
}

TEST_F(DownloadFolderTest, RemovesOnlyItsOwnKindOfEntry) {
    // The remove calls return an errno value instead of acting on the wrong kind of entry: ELOOP
    // for a link, EISDIR or ENOTDIR for a mismatch, 0 on success.
    EXPECT_EQ(folder_.RemoveFile("file-link"), ELOOP);
    EXPECT_EQ(folder_.RemoveFile("installed"), EISDIR);
    EXPECT_EQ(folder_.RemoveFolder("folder-link"), ELOOP);
    EXPECT_EQ(folder_.RemoveFolder("update.enc.tmp"), ENOTDIR);
    EXPECT_TRUE(fs::is_symlink(dl_ / "file-link"));
    EXPECT_TRUE(fs::is_symlink(dl_ / "folder-link"));
    ExpectMineIntact();

    EXPECT_EQ(folder_.RemoveFile("update.enc.tmp"), 0);
    // Removing a file that is already gone still counts as success.
    EXPECT_EQ(folder_.RemoveFile("update.enc.tmp"), 0);  // gone already
    fs::create_directories(dl_ / "installed" / "sub");
    WriteFileBytes(dl_ / "installed" / "sub" / "x.dat", "x");
    // RemoveFolder takes the whole subtree, nested folders and files included.
    EXPECT_EQ(folder_.RemoveFolder("installed"), 0);
    EXPECT_FALSE(fs::exists(dl_ / "installed"));
    EXPECT_FALSE(fs::exists(dl_ / "update.enc.tmp"));
}

TEST_F(DownloadFolderTest, MakesAFolderButNeverOpensOneThroughALink) {
    bool created = false;
    int error = 0;
    // MakeFolder returns a handle checked with Valid. It sets created to true only when it made
    // the folder, and to false when the folder was already there. On failure it sets error to the
    // errno.
    EXPECT_TRUE(folder_.MakeFolder("new", created, error).Valid());
    EXPECT_TRUE(created);
    EXPECT_TRUE(folder_.MakeFolder("new", created, error).Valid());
    EXPECT_FALSE(created);
    EXPECT_FALSE(folder_.MakeFolder("folder-link", created, error).Valid());
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(folder_.MakeFolder("update.enc.tmp", created, error).Valid());
    EXPECT_EQ(error, ENOTDIR);
    ExpectMineIntact();
}

// The folder itself may be a link the user chose.
TEST_F(DownloadFolderTest, TheFolderItselfMayBeALink) {
    const fs::path chosen = dir_ / "chosen";
    fs::create_directory_symlink(dl_, chosen);
    CDownloadFolder through;
    // Opening through a link to the folder works; only links at entries inside it are refused.
    ASSERT_TRUE(through.Open(chosen));
    EXPECT_EQ(through.Stat("update.enc.tmp").kind, CDownloadFolder::Kind::kFile);
    CDownloadFolder missing;
    EXPECT_FALSE(missing.Open(dir_ / "missing"));
    EXPECT_EQ(missing.Error(), ENOENT);
}

}  // namespace
}  // namespace wendra
