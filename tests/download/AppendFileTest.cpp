#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "download/AppendFile.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A kill -9 loses what is still in the buffer: it must not hold bytes for longer than a second.
TEST(AppendFileTest, BufferedBytesReachTheFileWithinASecond) {
    TempDir dir("wendra-append");
    const fs::path path = dir / "update.enc.tmp";
    CAppendFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Append(Bytes("first piece")));
    EXPECT_EQ(fs::file_size(path), 0u);  // buffered, not yet written
    std::this_thread::sleep_for(CAppendFile::kFlushInterval + std::chrono::milliseconds(50));
    // A stalled transfer calls only FlushIfDue; a flowing one Append.
    ASSERT_TRUE(file.FlushIfDue());
    EXPECT_EQ(ReadFileBytes(path), "first piece");
    ASSERT_TRUE(file.Append(Bytes(", second")));
    std::this_thread::sleep_for(CAppendFile::kFlushInterval + std::chrono::milliseconds(50));
    ASSERT_TRUE(file.Append(Bytes(", third")));
    EXPECT_EQ(ReadFileBytes(path), "first piece, second, third");
    ASSERT_TRUE(file.Close());
}

// A link planted where the download file belongs is never appended to.
TEST(AppendFileTest, ALinkInPlaceOfTheFileIsRefused) {
    TempDir dir("wendra-append");
    WriteFileBytes(dir / "thesis.odt", "mine");
    fs::create_symlink(dir / "thesis.odt", dir / "update.enc.tmp");
    fs::create_symlink(dir / "nothing-yet", dir / "dangling.tmp");
    fs::create_directories(dir / "folder.tmp");
    const std::pair<const char*, int> cases[] = {
        {"update.enc.tmp", ELOOP}, {"dangling.tmp", ELOOP}, {"folder.tmp", EISDIR}};
    for (const auto& [name, error] : cases) {
        CAppendFile file;
        EXPECT_FALSE(file.Open(dir / name)) << name;
        EXPECT_EQ(file.Error(), error) << name;
    }
    EXPECT_EQ(ReadFileBytes(dir / "thesis.odt"), "mine");
    EXPECT_FALSE(fs::exists(dir / "nothing-yet"));
}

}  // namespace
}  // namespace wendra
