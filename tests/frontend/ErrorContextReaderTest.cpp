#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "frontend/ErrorContextReader.h"
#include "support/TempDir.h"

namespace wendra::frontend {
namespace {

namespace fs = std::filesystem;

// The download folder's trouble as a failure report names it; a link counts as what it points to.
TEST(ErrorContextReader, FolderErrorNamesWhyTheFolderCannotBeUsed) {
    const test::TempDir dir("wendra-context");
    fs::create_directory(dir / "folder");
    test::WriteFileBytes(dir / "file", "not a folder");
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "gone", dir / "dangling");
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {"folder", 0},        {"link-to-folder", 0}, {"missing", ENOENT},
        {"dangling", ENOENT}, {"file", ENOTDIR},     {"file/below", ENOTDIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CErrorContextReader::FolderError((dir / c.name).string()), c.error) << c.name;
}

}  // namespace
}  // namespace wendra::frontend
