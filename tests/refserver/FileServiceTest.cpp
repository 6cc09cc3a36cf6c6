/*
 * Runs the reference server as a separate process and checks how it serves the bytes of files in
 * the demo catalogue's files folder. One server is shared by the whole suite. SetUpTestSuite
 * starts it and reads the name and bytes of one file, which the range and rate tests fetch. The
 * rate tests also start their own throttled processes beside it. The checks cover byte ranges,
 * refusal of paths outside the folder, pacing by --rate, and a prompt stop in the middle of a
 * paced transfer.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/RefServerProcess.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// Texts built through a stream: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
    // Streams each part in order, so numbers print in decimal: Cat("bytes 0-99/", 2000) gives
    // "bytes 0-99/2000".
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

class FileServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<RefServerProcess>(SharedDemoCatalogue());
        // Takes the first entry the directory iterator yields, and the iterator's order is
        // unspecified. The tests depend only on that file's name and bytes, read here once for the
        // whole suite.
        for (const auto& entry : std::filesystem::directory_iterator(SharedDemoCatalogue() / "files")) {
            name_ = entry.path().filename().string();
            content_ = ReadFileBytes(entry.path());
            break;
        }
    }
    static void TearDownTestSuite() { server_.reset(); }

    // Static, so all tests of the suite share one server process, file name and file content.
    static std::unique_ptr<RefServerProcess> server_;
    static std::string name_;
    static std::string content_;
};

std::unique_ptr<RefServerProcess> FileServiceTest::server_;
std::string FileServiceTest::name_;
std::string FileServiceTest::content_;

TEST_F(FileServiceTest, RangesAreAnsweredExactly) {
    // The file must be larger than 1000 bytes so that the fixed ranges 0-99 and 100-, and the
    // 50-byte suffix, lie inside it with room to spare.
    ASSERT_GT(content_.size(), 1000u);
    const std::uint64_t size = content_.size();
    struct Case {
        std::string range;  // empty: no Range header
        int status;
        std::uint64_t first;
        std::uint64_t length;
        std::string contentRange;
    } cases[] = {
        {"", 200, 0, size, ""},
        {"bytes=0-99", 206, 0, 100, Cat("bytes 0-99/", size)},
        {"bytes=100-", 206, 100, size - 100, Cat("bytes 100-", size - 1, "/", size)},
        {"bytes=-50", 206, size - 50, 50, Cat("bytes ", size - 50, "-", size - 1, "/", size)},
        {Cat("bytes=", size - 10, "-", size + 5000), 206, size - 10, 10,
         Cat("bytes ", size - 10, "-", size - 1, "/", size)},
        {Cat("bytes=-", size + 10), 206, 0, size, Cat("bytes 0-", size - 1, "/", size)},
        {Cat("bytes=", size, "-"), 416, 0, 0, Cat("bytes */", size)},
        {Cat("bytes=", size + 100, "-", size + 200), 416, 0, 0, Cat("bytes */", size)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        httplib::Headers headers;
        // An empty range string sends no Range header at all, which gives the plain 200 case.
        if (!c.range.empty()) headers.emplace("Range", c.range);
        const auto result = server_->Client()->Get(("/files/" + name_).c_str(), headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // The 200 case expects an empty value, since get_header_value returns an empty string for
        // a missing header.
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
        // Only the Content-Range of a 416 answer is checked; its body and other headers are not.
        if (c.status == 416) continue;
        EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
        EXPECT_EQ(result->body.size(), c.length);
        // Compared with == inside EXPECT_TRUE so that a failure does not print the whole binary
        // body.
        EXPECT_TRUE(result->body == content_.substr(c.first, c.length));
    }
}

TEST_F(FileServiceTest, OnlyFilesOfTheFilesFolderAreServed) {
    // Percent-encoded dots and slashes, a plain "..", a file outside the folder and the folder
    // itself must all give 404.
    for (const std::string path : {"/files/no-such-file.bin", "/files/..%2Fcatalogue.xml", "/files/%2E%2E",
                                   "/files/../catalogue.xml", "/catalogue.xml", "/files/"}) {
        SCOPED_TRACE(path);
        const auto result = server_->Client()->Get(path.c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        // Also checks that no error page echoes the catalogue's content.
        EXPECT_EQ(result->body.find("<catalogue>"), std::string::npos);
    }
}

// A paced transfer takes about size / rate; the bounds are loose because the machine is shared.
TEST_F(FileServiceTest, RateLimitsTheTransfer) {
    constexpr std::uint64_t kRate = 200000;
    // A second server process on the same catalogue, separate from the shared unthrottled one.
    RefServerProcess slow(SharedDemoCatalogue(), {"--rate", std::to_string(kRate)});
    const auto start = std::chrono::steady_clock::now();
    const auto result = slow.Client()->Get(("/files/" + name_).c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_TRUE(result->body == content_);
    // With kRate as bytes per second, a 100000-byte file expects 0.5 s, so the transfer must take
    // more than 0.4 s and less than 3.5 s.
    const double expected = static_cast<double>(content_.size()) / kRate;
    EXPECT_GT(seconds, expected * 0.8);
    EXPECT_LT(seconds, expected * 3 + 2);

    // And the unthrottled server is far faster than the pace.
    const auto fastStart = std::chrono::steady_clock::now();
    // The same file from the shared server must arrive in under half the paced time.
    ASSERT_TRUE(server_->Client()->Get(("/files/" + name_).c_str()));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - fastStart).count(),
              expected * 0.5);
}

// A stop must not wait for a slow transfer to finish.
TEST_F(FileServiceTest, StopEndsAPacedTransferAtOnce) {
    RefServerProcess slow(SharedDemoCatalogue(), {"--rate", "10000"});
    // The reader captures slow by reference and ignores the result; it ends when the transfer
    // finishes or the server drops the connection.
    std::thread reader([&] { slow.Client()->Get(("/files/" + name_).c_str()); });
    // Gives the transfer time to begin before the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> status = slow.StopWith(SIGTERM);
    // Joined before any ASSERT can return from the test, because destroying a joinable std::thread
    // calls std::terminate.
    reader.join();
    ASSERT_TRUE(status);
    // The process must exit normally with status 0, not be killed by the signal.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}

}  // namespace
}  // namespace wendra::test
