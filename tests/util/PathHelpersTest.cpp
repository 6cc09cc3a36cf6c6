#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "util/PathHelpers.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

TEST(AddTrailingSeparatorTest, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"}, {"/", "/"}, {"a", "a/"}, {"a/", "a/"}, {"/home/user/Downloads", "/home/user/Downloads/"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AddTrailingSeparator(in), out) << in;
}

// Everything below `root`, as relative paths, links not followed.
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.insert(entry.path().lexically_relative(root).string());
    return out;
}

// An installation folder with files, nested and empty subfolders, and links to a file and to a
// folder outside it.
class DeleteTreeTest : public ::testing::Test {
protected:
    void SetUp() override { BuildTree(); }

    void BuildTree() {
        fs::remove_all(root_);
        fs::remove_all(outside_);
        fs::create_directories(outside_ / "dir");
        WriteFileBytes(outside_ / "target.txt", "target");
        WriteFileBytes(outside_ / "dir" / "keep.txt", "keep");
        fs::create_directories(root_ / "sub" / "deeper");
        fs::create_directories(root_ / "empty");
        WriteFileBytes(root_ / "a.txt", "a");
        WriteFileBytes(root_ / "b.txt", "b");
        WriteFileBytes(root_ / "sub" / "c.txt", "c");
        WriteFileBytes(root_ / "sub" / "deeper" / "d.txt", "d");
        fs::create_symlink(outside_ / "target.txt", root_ / "file-link");
        fs::create_directory_symlink(outside_ / "dir", root_ / "dir-link");
    }

    void ExpectOutsideIntact() {
        EXPECT_EQ(ReadFileBytes(outside_ / "target.txt"), "target");
        EXPECT_EQ(ReadFileBytes(outside_ / "dir" / "keep.txt"), "keep");
    }

    TempDir dir_{"wendra-tree"};
    const fs::path root_ = dir_ / "install";
    const fs::path outside_ = dir_ / "outside";
    const std::set<std::string> subfolders_ = {"empty", "sub", "sub/c.txt", "sub/deeper", "sub/deeper/d.txt"};
};

TEST_F(DeleteTreeTest, Cases) {
    struct Case {
        bool recurse;
        bool removeSelf;
        int result;
        bool rootStays;
        bool subfoldersStay;
    };
    const Case cases[] = {
        {false, false, 4, true, true},   // the files and both links
        {true, false, 9, true, false},   // everything inside
        {true, true, 10, false, false},  // and the folder itself
        {false, true, -1, true, true},   // the folder cannot go while subfolders remain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "recurse " << c.recurse << ", removeSelf " << c.removeSelf);
        BuildTree();
        EXPECT_EQ(DeleteTree(root_, c.recurse, c.removeSelf), c.result);
        EXPECT_EQ(fs::exists(root_), c.rootStays);
        if (c.rootStays) {
            EXPECT_EQ(Listing(root_), c.subfoldersStay ? subfolders_ : std::set<std::string>{});
        }
        ExpectOutsideIntact();
    }
}

// A link where the folder belongs is never followed: the folder it points to (an installation
// folder planted as a link to $HOME/Documents, say) keeps everything.
TEST_F(DeleteTreeTest, LinkGivenAsThePathIsNeverFollowed) {
    const fs::path link = dir_ / "install-link";
    fs::create_directory_symlink(root_, link);
    const std::set<std::string> before = Listing(root_);
    EXPECT_EQ(DeleteTree(link, true, false), -1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(DeleteTree(link.string() + "/", true, true), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(Listing(root_), before);
    ExpectOutsideIntact();

    // Through a parent's descriptor the same.
    fs::create_directory_symlink(root_, link);
    const UniqueFd parent(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.Valid());
    EXPECT_EQ(DeleteTreeAt(parent.Get(), "install-link", true, true), -1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Listing(root_), before);
}

// A bind mount inside the tree keeps the device number of its source: it is still not entered.
TEST_F(DeleteTreeTest, AMountPointIsNotCrossed) {
    const fs::path mountPoint = root_ / "sub" / "mounted";
    fs::create_directories(mountPoint);
    if (::mount(outside_.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    EXPECT_EQ(DeleteTree(root_, true, true), -1);
    const bool intact = ReadFileBytes(outside_ / "dir" / "keep.txt") == "keep";
    const bool mounted = fs::exists(mountPoint / "target.txt");
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(mounted);
    ExpectOutsideIntact();
    // Nor is a mount point given as the folder itself emptied.
    fs::create_directories(mountPoint);
    ASSERT_EQ(::mount(outside_.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(DeleteTree(mountPoint, true, false), -1);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    ExpectOutsideIntact();
}

TEST_F(DeleteTreeTest, MissingPathAndFile) {
    EXPECT_EQ(DeleteTree(dir_ / "missing", true, true), 0);
    EXPECT_EQ(DeleteTree(root_ / "a.txt", true, true), -1);
    EXPECT_TRUE(fs::exists(root_ / "a.txt"));
}

// $HOME is pointed at a scratch folder, so that a failing refusal can only cost that folder.
TEST_F(DeleteTreeTest, RefusesHomeAndWhatLeadsToIt) {
    const fs::path home = dir_ / "users" / "me";
    fs::create_directories(home);
    WriteFileBytes(home / "notes.txt", "mine");
    fs::create_directory_symlink(home, dir_ / "home-link");
    ScopedEnv env("HOME", home.string());
    const fs::path refused[] = {
        home,           home.string() + "/", home.string() + "/.", home / ".." / "me", dir_ / "home-link",
        dir_ / "users", dir_.path()};
    for (const fs::path& path : refused) {
        EXPECT_TRUE(IsProtectedFolder(path)) << path;
        EXPECT_EQ(DeleteTree(path, true, true), 0) << path;
        EXPECT_EQ(ReadFileBytes(home / "notes.txt"), "mine") << path;
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "home-link"));
    EXPECT_EQ(DeleteTree("", true, true), 0);
}

// "/" in any spelling. Only the check is asked here, never a deletion.
TEST(IsProtectedFolderTest, RootInAnySpelling) {
    TempDir dir("wendra-tree");
    fs::create_directory_symlink("/", dir / "root-link");
    ScopedEnv env("HOME", (dir / "home").string());
    fs::create_directory(dir / "home");
    for (const fs::path& path :
         {fs::path(""), fs::path("/"), fs::path("//"), fs::path("/./"), fs::path("/tmp/.."),
          fs::path("///tmp/../."), dir / "root-link", dir / "root-link/"})
        EXPECT_TRUE(IsProtectedFolder(path)) << path;
    for (const fs::path& path : {dir.path() / "home" / "sub", fs::path("/usr"), dir / "other"}) {
        fs::create_directories(dir / "home" / "sub");
        fs::create_directories(dir / "other");
        EXPECT_FALSE(IsProtectedFolder(path)) << path;
    }
}

}  // namespace
}  // namespace wendra
