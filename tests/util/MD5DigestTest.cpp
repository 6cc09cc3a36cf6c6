/*
 * Tests MD5Digest::DigestFile, which reads a file and returns its lowercase hex MD5, against the
 * RFC 1321 vectors and the md5sum tool. An optional IMD5Callback is asked Continue once per
 * 1024-byte piece read. A false answer stops the reading, and the digest then covers only the
 * pieces read so far. An unreadable path gives empty text and prints a message to standard output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/RandomText.h"
#include "support/TempDir.h"
#include "util/MD5Digest.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::RandomText;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::WriteFileBytes;

// md5sum's digest of a file.
std::string Md5sum(const TempDir& dir, const fs::path& file) {
    const fs::path out = dir / "md5sum.out";
    EXPECT_EQ(RunShell("md5sum " + ShellQuote(file.string()) + " > " + ShellQuote(out.string())), 0);
    // md5sum prints the 32 hex digits first and then the file name; only the digits are kept.
    return ReadFileBytes(out).substr(0, 32);
}

class CCounter : public IMD5Callback {
public:
    explicit CCounter(std::size_t stopAt = 0) : stopAt_(stopAt) {}
    // Counts each call and answers false only on call number stopAt. With the default 0, the count
    // never equals it, so reading is never stopped.
    bool Continue() override { return ++calls != stopAt_; }
    std::size_t calls = 0;

private:
    std::size_t stopAt_;
};

// RFC 1321, appendix A.5.
TEST(MD5DigestTest, RfcTestSuite) {
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TempDir dir("wendra-md5");
    for (const auto& [input, expected] : suite) {
        WriteFileBytes(dir / "input", input);
        MD5Digest digest;
        EXPECT_EQ(digest.DigestFile(dir / "input", nullptr), expected) << '"' << input << '"';
    }
}

// Lengths around the 64-byte block and its 56-byte padding limit, the 1024-byte piece and the
// large read blocks; with and without a callback, against md5sum.
TEST(MD5DigestTest, AgreesWithMd5sum) {
    TempDir dir("wendra-md5");
    // 55, 56 and 57 straddle the point where the length field no longer fits into the last 64-byte
    // block, 1023 to 1025 straddle a piece, and 2097151 to 2097153 straddle a read block.
    const std::size_t lengths[] = {0,   1,   55,   56,   57,   63,      64,      65,      119,    120,
                                   127, 128, 1023, 1024, 1025, 2097151, 2097152, 2097153, 5000000};
    for (const std::size_t length : lengths) {
        const fs::path file = dir / "archive.7z";
        // The seed equals the length, so each file gets different content.
        WriteFileBytes(file, RandomText(length, length));
        const std::string expected = Md5sum(dir, file);
        MD5Digest digest;
        EXPECT_EQ(digest.DigestFile(file, nullptr), expected) << length << " bytes";
        CCounter counter;
        EXPECT_EQ(digest.DigestFile(file, &counter), expected) << length << " bytes, with a callback";
        // One call per started 1024-byte piece: 1025 bytes give 2 calls, and 0 bytes give none.
        EXPECT_EQ(counter.calls, (length + 1023) / 1024) << length << " bytes";
    }
}

// A callback that answers false ends the reading after that piece: the digest covers exactly the
// pieces read, even when the stop falls into the second read block.
TEST(MD5DigestTest, CallbackStopsAfterThePieceItAnswersFalseTo) {
    TempDir dir("wendra-md5");
    const std::string bytes = RandomText(3000000, 42);
    WriteFileBytes(dir / "archive.7z", bytes);
    // A stop at 2049 means 2049 * 1024 = 2098176 bytes, just past 2097152, inside the second read
    // block.
    for (const std::size_t stopAt : {1, 3, 2049}) {
        // The expected digest is md5sum of exactly the first stopAt pieces.
        WriteFileBytes(dir / "prefix", bytes.substr(0, stopAt * 1024));
        CCounter counter(stopAt);
        MD5Digest digest;
        EXPECT_EQ(digest.DigestFile(dir / "archive.7z", &counter), Md5sum(dir, dir / "prefix")) << stopAt;
        EXPECT_EQ(counter.calls, stopAt);
    }
}

TEST(MD5DigestTest, UnreadableFileGivesEmptyText) {
    TempDir dir("wendra-md5");
    WriteFileBytes(dir / "archive.7z", "abc");
    MD5Digest digest;
    ASSERT_EQ(digest.DigestFile(dir / "archive.7z", nullptr), "900150983cd24fb0d6963f7d28e17f72");
    // The same object must not hand back its earlier digest.
    testing::internal::CaptureStdout();
    EXPECT_EQ(digest.DigestFile(dir / "missing.7z", nullptr), "");
    // A folder cannot be digested either, and it also gives empty text.
    EXPECT_EQ(digest.DigestFile(dir.path(), nullptr), "");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Only the message for the missing file is checked; the text printed for the folder is not.
    EXPECT_NE(printed.find((dir / "missing.7z").string() + " can't be opened\n"), std::string::npos)
        << printed;
}

}  // namespace
}  // namespace wendra
