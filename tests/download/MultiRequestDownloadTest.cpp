// CDownloadFile::MultiRequestDownload against a programmable server: the ranges it asks for, one
// connection for the series, the checks of every range answer, and resume after a stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadTestKit.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;
using dl::EventHandler;
using dl::FileSize;
using dl::PatternBytes;
using dl::SameBytes;
using Behaviour = FaultServer::FileBehaviour;

// One MiB, 1048576 bytes.
constexpr std::uint64_t kChunk = 1024 * 1024;
// 2621457 bytes: two whole chunks plus a last range of 524305 bytes. The extra 17 bytes keep the
// end off a chunk boundary.
constexpr std::uint64_t kSize = 2 * kChunk + kChunk / 2 + 17;

class MultiRequestDownloadTest : public ::testing::Test {
protected:
    // MultiRequestDownload needs both a chunk size and an expected size; without them it answers
    // 228 or 229, as CasesWithoutAnyRequest shows.
    void SetUp() override {
        download.SetAgent("Wendra");
        download.SetTimeoutMs(2000);
        download.SetChunkSize(kChunk);
        download.SetExpectedSize(kSize);
    }

    // Returns the Range header of each recorded request, in the order the requests arrived.
    std::vector<std::string> Ranges(const FaultServer& from) const {
        std::vector<std::string> ranges;
        for (const auto& request : from.Requests())
            ranges.push_back(request.Header("Range"));
        return ranges;
    }
    // Builds an inclusive range: Range(0, 1048575) is "bytes=0-1048575", which is exactly one
    // chunk.
    static std::string Range(std::uint64_t first, std::uint64_t last) {
        return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
    }

    dl::NoProxyEnvironment noProxy;
    FaultServer server;
    TempDir dir{"wendra-multi"};
    fs::path local = dir / "file.bin.tmp";
    std::string content = PatternBytes(kSize, 11);
    CDownloadFile download;
    // The error starts out non-empty, so a check that it ends up "" proves the call cleared it.
    std::string error = "stale";
};

TEST_F(MultiRequestDownloadTest, FetchesTheFileInChunkSizedRangesOnOneConnection) {
    server.ServeFile("/file.bin", content);
    EventHandler events;
    download.SetProgressHandler(&events);

    ASSERT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), 1) << error;

    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    // The last range is cut at kSize - 1 = 2621456 rather than running to 3 * kChunk - 1.
    EXPECT_EQ(Ranges(server), (std::vector<std::string>{Range(0, kChunk - 1), Range(kChunk, 2 * kChunk - 1),
                                                        Range(2 * kChunk, kSize - 1)}));
    // All requests coming from the same remote port means they used the same TCP connection.
    std::set<int> ports;
    for (const auto& request : server.Requests()) {
        ports.insert(request.remotePort);
        // Range requests ask for application/octet-stream, whereas the plain Download chose its
        // accept type from the file name.
        EXPECT_EQ(request.Header("Accept"), "application/octet-stream");
        EXPECT_EQ(request.Header("User-Agent"), "Wendra");
    }
    EXPECT_EQ(ports.size(), 1u) << "each range should reuse the connection";
    // One Start for the series, one Finish per range.
    ASSERT_EQ(events.starts.size(), 1u);
    EXPECT_EQ(events.starts[0].toLoad, kSize);
    EXPECT_EQ(events.starts[0].before, 0u);
    EXPECT_EQ(events.finishes, 3);
    EXPECT_EQ(events.bytes, kSize);
    EXPECT_EQ(download.GetLastResult(), 1);
}

TEST_F(MultiRequestDownloadTest, RangesStartAtTheLocalFileLength) {
    struct Case {
        std::uint64_t existing;
        std::vector<std::string> ranges;
    };
    const std::vector<Case> cases = {
        {12345,
         {Range(12345, 12345 + kChunk - 1), Range(12345 + kChunk, 12345 + 2 * kChunk - 1),
          Range(12345 + 2 * kChunk, kSize - 1)}},
        {2 * kChunk, {Range(2 * kChunk, kSize - 1)}},
        {kSize - 1, {Range(kSize - 1, kSize - 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        // Each case gets its own server, so Ranges sees only that case's requests.
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content);
        WriteFileBytes(local, content.substr(0, c.existing));

        ASSERT_EQ(download.MultiRequestDownload(fresh.Url("/file.bin"), local, error, nullptr), 1) << error;
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        EXPECT_EQ(Ranges(fresh), c.ranges);
    }
}

TEST_F(MultiRequestDownloadTest, ChunkLargerThanTheRestIsOneRequest) {
    server.ServeFile("/file.bin", content);
    download.SetChunkSize(100 * kChunk);

    ASSERT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    // The single range ends at the expected size, not at the start plus the chunk.
    EXPECT_EQ(Ranges(server), std::vector<std::string>{Range(0, kSize - 1)});
}

TEST_F(MultiRequestDownloadTest, CasesWithoutAnyRequest) {
    server.ServeFile("/file.bin", content);
    struct Case {
        const char* name;
        std::uint64_t chunk;
        std::uint64_t expected;
        std::string local;
        int code;
    };
    const std::vector<Case> cases = {
        {"no chunk size", 0, kSize, "", 228},
        {"no expected size", kChunk, 0, "", 229},
        {"complete", kChunk, kSize, content, 1},
        {"longer", kChunk, kSize, content + "x", 235},
    };
    // The same download object is reused across cases, so each case sets its chunk size and
    // expected size again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(local, c.local);
        download.SetChunkSize(c.chunk);
        download.SetExpectedSize(c.expected);
        EventHandler events;
        download.SetProgressHandler(&events);

        EXPECT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), c.code);
        EXPECT_EQ(download.GetLastResult(), c.code);
        // Every case leaves the local file exactly as it was written.
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), c.local));
        if (c.code == 1) {
            ASSERT_EQ(events.starts.size(), 1u);
            // Even with nothing to fetch, one Start is reported with all kSize bytes counted as
            // already present, followed by one progress call.
            EXPECT_EQ(events.starts[0].before, kSize);
            EXPECT_EQ(events.progressCalls, 1);
        }
    }
    // No request was made in any of the four cases.
    EXPECT_EQ(server.RequestCount(), 0u);
}

// A range answer that is not the range writes nothing of it.
TEST_F(MultiRequestDownloadTest, RangeAnswersThatAreNotTheRange) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        int code;
    };
    Behaviour ignored;
    ignored.honourRanges = false;
    Behaviour noLength;
    noLength.sendContentLength = false;
    Behaviour wrongRange;
    // The length matches one chunk but the start is 5, while the second request asks for the range
    // from kChunk onward.
    wrongRange.contentRange = "bytes 5-" + std::to_string(kChunk + 4) + "/" + std::to_string(kSize);
    Behaviour status200;
    status200.status = 200;
    for (const Case& c :
         {Case{"range ignored", ignored, 237}, Case{"no Content-Length", noLength, 239},
          Case{"wrong Content-Range", wrongRange, 242}, Case{"200 for a part", status200, 242}}) {
        SCOPED_TRACE(c.name);
        FaultServer fresh;
        // The first range is answered properly, the second is not.
        fresh.ServeFile("/file.bin", content,
                        [&](std::size_t n) { return n == 0 ? Behaviour{} : c.behaviour; });
        // Each case starts with no local file.
        fs::remove(local);

        EXPECT_EQ(download.MultiRequestDownload(fresh.Url("/file.bin"), local, error, nullptr), c.code);
        // Only the first chunk, which was answered properly, reaches the disk.
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, kChunk)));
        // The series stops after the bad answer, so no third range is requested.
        EXPECT_EQ(fresh.RequestCount(), 2u);
        // These result codes come with an empty error text.
        EXPECT_EQ(error, "");
    }
}

TEST_F(MultiRequestDownloadTest, WholeFileAnsweredWith200WhenTheRangeIsTheWholeFile) {
    Behaviour ignored;
    ignored.honourRanges = false;
    server.ServeFile("/file.bin", content, ignored);
    // With a chunk of kSize the single range is 0 to kSize - 1, so a 200 carrying the whole file
    // is accepted for it.
    download.SetChunkSize(kSize);

    ASSERT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
}

TEST_F(MultiRequestDownloadTest, CutOrStalledRangeKeepsItsBytesAndTheNextRunContinues) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        int code;
    };
    Behaviour cut;
    cut.cutAfterBytes = 300000;
    Behaviour stall;
    stall.stallAfterBytes = 200000;
    stall.stallFor = std::chrono::milliseconds(5000);
    // A connection cut during the second range gives 238. A stall longer than the timeout gives
    // 246.
    for (const Case& c : {Case{"cut", cut, 238}, Case{"stall", stall, 246}}) {
        SCOPED_TRACE(c.name);
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content,
                        [&](std::size_t n) { return n == 1 ? c.behaviour : Behaviour{}; });
        fs::remove(local);
        // 300 ms is far below the 5000 ms stall, so the stall trips the timeout.
        download.SetTimeoutMs(300);

        EXPECT_EQ(download.MultiRequestDownload(fresh.Url("/file.bin"), local, error, nullptr), c.code)
            << error;
        const std::uint64_t kept = FileSize(local);
        // The file keeps the first chunk plus what arrived before the fault: 1348576 bytes for the
        // cut and 1248576 bytes for the stall.
        EXPECT_EQ(kept, kChunk + std::min(c.behaviour.cutAfterBytes, c.behaviour.stallAfterBytes));
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, kept)));

        download.SetTimeoutMs(2000);
        ASSERT_EQ(download.MultiRequestDownload(fresh.Url("/file.bin"), local, error, nullptr), 1) << error;
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        // Requests 0 and 1 belong to the first run, so index 2 is the first range of the resumed
        // run, and it starts at the kept length.
        EXPECT_EQ(Ranges(fresh).at(2), Range(kept, kept + kChunk - 1));
    }
}

TEST_F(MultiRequestDownloadTest, CancelInTheMiddleOfARangeKeepsItsBytes) {
    Behaviour paced;
    // Pacing slows the delivery so that the cancel lands inside the second range.
    paced.pacePerSlice = std::chrono::microseconds(200);
    server.ServeFile("/file.bin", content, paced);
    EventHandler events;
    events.cancelAfter = kChunk + 100000;
    download.SetProgressHandler(&events);

    // 212 is the result when the handler cancels.
    EXPECT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), 212);
    EXPECT_EQ(FileSize(local), events.bytes);
    EXPECT_GT(events.bytes, kChunk);
    EXPECT_LT(events.bytes, 2 * kChunk);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, events.bytes)));

    const std::uint64_t kept = events.bytes;
    // A fresh object without agent or handler resumes from the file alone.
    CDownloadFile next;
    next.SetChunkSize(kChunk);
    next.SetExpectedSize(kSize);
    ASSERT_EQ(next.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    // As above, index 2 is the first request of the second run, since the cancelled run made two
    // requests.
    EXPECT_EQ(Ranges(server).at(2), Range(kept, kept + kChunk - 1));
}

TEST_F(MultiRequestDownloadTest, StatusOfARangeRequestIsHandledAsForDownload) {
    struct Case {
        int status;
        int code;
        std::string text;
    };
    // 404 and 403 are returned as they are, while 503 becomes 0. The error text is "HTTP "
    // followed by the status in every case.
    for (const Case& c : {Case{404, 404, "HTTP 404"}, Case{403, 403, "HTTP 403"}, Case{503, 0, "HTTP 503"}}) {
        SCOPED_TRACE(c.status);
        server.ServeStatus("/file.bin", c.status);
        fs::remove(local);
        EXPECT_EQ(download.MultiRequestDownload(server.Url("/file.bin"), local, error, nullptr), c.code);
        EXPECT_EQ(error, c.text);
        // A failed status creates no local file.
        EXPECT_FALSE(fs::exists(local));
    }
}

}  // namespace
}  // namespace wendra::test
