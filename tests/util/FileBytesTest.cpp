/*
 * Tests CreateTempBeside, which creates and opens a temporary file in the target's folder and
 * hands its path back through the second argument. The name is hidden and starts with the target's
 * file name and the process id. A varying part follows, then the given suffix, so two calls give
 * two distinct files. A folder that does not exist gives an invalid descriptor.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"
#include "util/FileBytes.h"

namespace wendra {
namespace {

// Temporary files of a replaced file sit beside it under a hidden name of their own, one each.
TEST(FileBytes, TempFilesBesideTheTargetAreHiddenAndDistinct) {
    const test::TempDir dir;
    const std::filesystem::path target = dir / "archive.7z";
    std::filesystem::path first;
    std::filesystem::path second;
    const UniqueFd a = CreateTempBeside(target, first, ".part");
    const UniqueFd b = CreateTempBeside(target, second, ".part");
    ASSERT_TRUE(a.Valid());
    ASSERT_TRUE(b.Valid());
    EXPECT_NE(first, second);
    const std::string prefix = ".archive.7z." + std::to_string(::getpid()) + ".";
    for (const std::filesystem::path& temp : {first, second}) {
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_TRUE(temp.filename().string().starts_with(prefix)) << temp;
        EXPECT_TRUE(temp.filename().string().ends_with(".part")) << temp;
        EXPECT_TRUE(std::filesystem::is_regular_file(temp));
    }
    // The suffix argument may be left out; failure shows only as an invalid descriptor.
    EXPECT_FALSE(CreateTempBeside(dir / "missing" / "x", first).Valid());
}

}  // namespace
}  // namespace wendra
