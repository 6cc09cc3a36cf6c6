// The download strategy: which downloads it runs after which failure, and its mode log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadTestKit.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;
using dl::PatternBytes;
using dl::SameBytes;
using Behaviour = FaultServer::FileBehaviour;

constexpr std::uint64_t kChunk = 512 * 1024;
constexpr std::uint64_t kSize = 3 * kChunk + 999;

class DownloadStrategyTest : public ::testing::Test {
protected:
    void SetUp() override {
        download.SetAgent("Wendra");
        download.SetTimeoutMs(300);
        download.SetChunkSize(kChunk);
        download.SetExpectedSize(kSize);
    }

    std::vector<std::string> Ranges() const {
        std::vector<std::string> ranges;
        for (const auto& request : server.Requests())
            ranges.push_back(request.Header("Range"));
        return ranges;
    }

    dl::NoProxyEnvironment noProxy;
    dl::LogCapture log;
    FaultServer server;
    TempDir dir{"wendra-strategy"};
    fs::path local = dir / "file.bin.tmp";
    std::string content = PatternBytes(kSize, 5);
    CDownloadFile download;
    std::string error;
};

TEST_F(DownloadStrategyTest, SingleRequestSuccessLogsNoMode) {
    server.ServeFile("/file.bin", content);

    ASSERT_EQ(download.DownloadWithStrategy(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    EXPECT_EQ(Ranges(), std::vector<std::string>{""});
    EXPECT_FALSE(download.GetMultiMode());
    EXPECT_FALSE(download.GetRedirectMode());
    EXPECT_TRUE(log.ModeLines().empty());
}

TEST_F(DownloadStrategyTest, MultiRequestWhenEnabled) {
    server.ServeFile("/file.bin", content);
    download.SetMultiRequestEnabled(true);

    ASSERT_EQ(download.DownloadWithStrategy(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    EXPECT_EQ(server.RequestCount(), 4u);
    EXPECT_TRUE(download.GetMultiMode());
    EXPECT_EQ(log.ModeLines(), std::vector<std::string>{"7|DownloadMode : Multi"});
}

// A stalled or refused single request falls back to ranges from the bytes already on disk.
TEST_F(DownloadStrategyTest, FallsBackToRangesAfterTimeoutOrRefusal) {
    struct Case {
        const char* name;
        Behaviour first;
        std::uint64_t kept;  // bytes the single request leaves
    };
    Behaviour stallHeaders;
    stallHeaders.stallBeforeHeaders = std::chrono::milliseconds(5000);
    Behaviour stallBody;
    stallBody.stallAfterBytes = 700000;
    stallBody.stallFor = std::chrono::milliseconds(5000);
    Behaviour refused;
    refused.status = 403;
    for (const Case& c :
         {Case{"245", stallHeaders, 0}, Case{"246", stallBody, 700000}, Case{"403", refused, 0}}) {
        SCOPED_TRACE(c.name);
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content, [&](std::size_t n) { return n == 0 ? c.first : Behaviour{}; });
        fs::remove(local);
        dl::LogCapture caseLog;

        ASSERT_EQ(download.DownloadWithStrategy(fresh.Url("/file.bin"), local, error, nullptr), 1) << error;
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        const auto requests = fresh.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].Header("Range"),
                  "bytes=" + std::to_string(c.kept) + "-" + std::to_string(c.kept + kChunk - 1));
        EXPECT_EQ(caseLog.ModeLines(), std::vector<std::string>{"7|DownloadMode : Multi"});
    }
}

TEST_F(DownloadStrategyTest, NoFallbackWithoutExpectedSizeOrForOtherCodes) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::uint64_t expected;
        int code;
    };
    Behaviour stall;
    stall.stallBeforeHeaders = std::chrono::milliseconds(5000);
    Behaviour noLength;
    noLength.sendContentLength = false;
    Behaviour missing;
    missing.status = 404;
    Behaviour broken;
    broken.status = 500;
    for (const Case& c :
         {Case{"timeout, size unknown", stall, 0, 245}, Case{"no Content-Length", noLength, kSize, 220},
          Case{"404", missing, kSize, 404}, Case{"500", broken, kSize, 0}}) {
        SCOPED_TRACE(c.name);
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content, c.behaviour);
        download.SetExpectedSize(c.expected);
        dl::LogCapture caseLog;

        EXPECT_EQ(download.DownloadWithStrategy(fresh.Url("/file.bin"), local, error, nullptr), c.code);
        EXPECT_EQ(fresh.RequestCount(), 1u);
        EXPECT_FALSE(download.GetMultiMode());
        EXPECT_TRUE(caseLog.ModeLines().empty());
    }
}

TEST_F(DownloadStrategyTest, RedirectElsewhereIsNotFollowed) {
    const std::vector<std::string> targets = {
        server.Url("/other.bin"),            // another path
        "https://127.0.0.1:1/file.bin",      // another port
        "https://example.invalid/file.bin",  // another host
        server.Url("/file.bin"),             // no upgrade at all
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        server.ServeStatus("/file.bin", 301, {{"Location", target}});
        const std::size_t before = server.RequestCount();

        EXPECT_EQ(download.DownloadWithStrategy(server.Url("/file.bin"), local, error, nullptr), 302);
        EXPECT_EQ(error, target);
        EXPECT_EQ(server.RequestCount() - before, 2u);
        EXPECT_FALSE(download.GetRedirectMode());
    }
    EXPECT_TRUE(log.ModeLines().empty());
}

// http -> https of the same address is retried once at the Location (here the https side cannot
// be reached: the retry's own failure is the result, and the mode is logged).
TEST_F(DownloadStrategyTest, HttpsUpgradeRedirectIsRetriedOnceAtTheLocation) {
    std::string upgraded = server.Url("/file.bin");
    upgraded.replace(0, 4, "https");
    server.ServeStatus("/file.bin", 302, {{"Location", upgraded}});
    download.SetExpectedSize(0);

    const int code = download.DownloadWithStrategy(server.Url("/file.bin"), local, error, nullptr);

    EXPECT_TRUE(code == 223 || code == 245) << code << " " << error;
    EXPECT_TRUE(download.GetRedirectMode());
    EXPECT_FALSE(download.GetMultiMode());
    EXPECT_EQ(server.RequestCount("/file.bin"), 2u);
    EXPECT_EQ(log.ModeLines(), std::vector<std::string>{"7|DownloadMode : Redirect"});
}

}  // namespace
}  // namespace wendra::test
