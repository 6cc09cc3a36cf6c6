// CDownloadFile::Download against a programmable server: the requests it sends, the result codes
// of every fault, and that the local file only ever holds a correct prefix of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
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

// 3 MiB plus 4321 bytes, that is 3150049 bytes, which is not a multiple of 1024.
constexpr std::size_t kSize = 3 * 1024 * 1024 + 4321;

// Each test gets its own server, temp directory and downloader. content is the patterned file
// served, and local is the .tmp path written.
class DownloadFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The agent string is sent as User-Agent. The 2000 ms time-out is the default, which some
        // tests shorten or lengthen.
        download.SetAgent("Wendra");
        download.SetTimeoutMs(2000);
    }

    std::vector<std::string> Ranges() const {
        // Collects the Range header of each recorded request in order, with an empty string for a
        // request that sent none.
        std::vector<std::string> ranges;
        for (const auto& request : server.Requests())
            ranges.push_back(request.Header("Range"));
        return ranges;
    }

    // Declared first, so it is constructed before the server and downloader and destroyed after
    // them.
    dl::NoProxyEnvironment noProxy;
    FaultServer server;
    TempDir dir{"wendra-dl"};
    fs::path local = dir / "file.bin.tmp";
    std::string content = PatternBytes(kSize);
    CDownloadFile download;
    // Starts as "stale" so that a successful run can be seen to clear it.
    std::string error = "stale";
};

TEST_F(DownloadFaultTest, FreshDownloadIsOneUnrangedRequestWhoseBodyIsTheFile) {
    server.ServeFile("/file.bin", content);
    EventHandler events;
    download.SetProgressHandler(&events);

    ASSERT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;

    EXPECT_EQ(error, "");
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    // A fresh download sends a single request without Range, and its body becomes the file.
    EXPECT_EQ(Ranges(), std::vector<std::string>{""});
    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("Accept"), "application/octet-stream");
    EXPECT_EQ(request.Header("User-Agent"), "Wendra");
    // No Expect header goes out with the GET.
    EXPECT_FALSE(request.HasHeader("Expect"));
    ASSERT_EQ(events.starts.size(), 1u);
    // On start, toLoad is what this run fetches, before is what was already on disk, and total is
    // the whole file.
    EXPECT_EQ(events.starts[0].toLoad, kSize);
    EXPECT_EQ(events.starts[0].before, 0u);
    EXPECT_EQ(events.starts[0].total, kSize);
    EXPECT_EQ(events.bytes, kSize);
    EXPECT_EQ(events.finishes, 1);
    EXPECT_EQ(download.GetLastResult(), 1);
    EXPECT_EQ(download.GetLastHttpStatus(), 200u);
    EXPECT_EQ(download.GetResponseContentLength(), kSize);
    EXPECT_EQ(download.GetResponseContentType(), "application/octet-stream");
    // The stored raw headers begin with the status line and end with the blank line.
    EXPECT_EQ(download.GetResponseHeaders().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(download.GetResponseHeaders().substr(download.GetResponseHeaders().size() - 4), "\r\n\r\n");
}

TEST_F(DownloadFaultTest, CompleteLocalFileCostsOneRequestAndReportsFullProgress) {
    server.ServeFile("/file.bin", content);
    WriteFileBytes(local, content);
    EventHandler events;
    download.SetProgressHandler(&events);

    ASSERT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;

    // Only the probe is sent: its length equals the local size, so nothing more is fetched.
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(Ranges(), std::vector<std::string>{""});
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    ASSERT_EQ(events.starts.size(), 1u);
    // Progress starts with nothing to load and the whole file present, followed by one progress
    // call with zero bytes.
    EXPECT_EQ(events.starts[0].toLoad, 0u);
    EXPECT_EQ(events.starts[0].before, kSize);
    EXPECT_EQ(events.progressCalls, 1);
    EXPECT_EQ(events.bytes, 0u);
    EXPECT_EQ(events.finishes, 1);
}

TEST_F(DownloadFaultTest, PartialLocalFileResumesWithRangeAfterProbe) {
    struct Case {
        std::size_t existing;
    };
    // Local sizes run from an empty file up to one byte short of the end. Even an empty file goes
    // through the probe and a ranged request.
    for (const Case c : {Case{0}, Case{1}, Case{1234567}, Case{kSize - 1}}) {
        SCOPED_TRACE(c.existing);
        // A new server for each case, so its requests count from zero.
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content);
        WriteFileBytes(local, content.substr(0, c.existing));
        EventHandler events;
        download.SetProgressHandler(&events);

        ASSERT_EQ(download.Download(fresh.Url("/file.bin"), local, error, nullptr), 1) << error;

        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        const auto requests = fresh.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].HasHeader("Range"));
        // With 1234567 bytes on disk, the range is bytes=1234567-3150048, leaving 1915482 bytes to
        // load.
        EXPECT_EQ(requests[1].Header("Range"),
                  "bytes=" + std::to_string(c.existing) + "-" + std::to_string(kSize - 1));
        ASSERT_EQ(events.starts.size(), 1u);
        EXPECT_EQ(events.starts[0].toLoad, kSize - c.existing);
        EXPECT_EQ(events.starts[0].before, c.existing);
        EXPECT_EQ(download.GetLastHttpStatus(), 206u);
    }
}

TEST_F(DownloadFaultTest, LocalFileLongerThanTotalIsLeftAloneWith236) {
    server.ServeFile("/file.bin", content);
    const std::string longer = content + "extra";
    WriteFileBytes(local, longer);

    // A local file longer than the probed total gives 236 after the probe alone, and the file is
    // left as it was.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 236);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), longer));
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(DownloadFaultTest, ProbeWithoutContentLengthGives220AndNoFile) {
    Behaviour behaviour;
    behaviour.sendContentLength = false;
    server.ServeFile("/file.bin", content, behaviour);

    // The probe gives no length, so nothing is fetched and no file is created.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 220);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(download.GetLastResult(), 220);
}

// A resumed request that is not answered with the requested range writes nothing.
TEST_F(DownloadFaultTest, ResumeNotAnsweredWithTheRangeWritesNothing) {
    struct Case {
        const char* name;
        Behaviour behaviour;
    };
    Behaviour ignored;
    // Three wrong answers to the ranged request: the whole file from byte 0, a range other than
    // the one asked for, and the right range of a total one byte larger.
    ignored.honourRanges = false;
    Behaviour wrongRange;
    wrongRange.contentRange = "bytes 0-99/" + std::to_string(kSize);
    Behaviour otherTotal;
    otherTotal.contentRange = "bytes 1000-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize + 1);
    for (const Case& c : {Case{"range ignored", ignored}, Case{"wrong Content-Range", wrongRange},
                          Case{"other total", otherTotal}}) {
        SCOPED_TRACE(c.name);
        FaultServer fresh;
        // The probe is answered properly; the resumed request is not.
        fresh.ServeFile("/file.bin", content,
                        [&](std::size_t n) { return n == 0 ? Behaviour{} : c.behaviour; });
        const std::string part = content.substr(0, 1000);
        WriteFileBytes(local, part);

        EXPECT_EQ(download.Download(fresh.Url("/file.bin"), local, error, nullptr),
                  CDownloadFile::kResultRangeIgnored);
        // The 1000 bytes on disk stay as they were, and no third request is sent.
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), part));
        EXPECT_EQ(fresh.RequestCount(), 2u);
    }
}

TEST_F(DownloadFaultTest, RedirectTwiceGives302WithTheSecondLocation) {
    for (const int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        FaultServer fresh;
        int round = 0;
        fresh.On("/file.bin", [&](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            // Each round gets a new Location. After the second redirect the download stops and
            // returns the second Location in error.
            response.set_header("Location", "https://elsewhere.invalid/round" + std::to_string(++round));
        });

        EXPECT_EQ(download.Download(fresh.Url("/file.bin"), local, error, nullptr), 302);
        EXPECT_EQ(error, "https://elsewhere.invalid/round2");
        EXPECT_EQ(fresh.RequestCount(), 2u);
        // The status kept is the redirect's own, whichever of the four it was, while the result is
        // always 302.
        EXPECT_EQ(download.GetLastHttpStatus(), static_cast<std::uint32_t>(status));
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(DownloadFaultTest, SingleRedirectIsAnsweredBySendingTheSameRequestAgain) {
    server.ServeFile("/file.bin", content);
    bool redirected = false;
    const std::string target = server.Url("/file.bin");
    server.On("/moving.bin", [&](const httplib::Request& request, httplib::Response& response) {
        // Only the first request gets a redirect. The next request gets 100 bytes.
        if (!redirected) {
            redirected = true;
            response.status = 302;
            response.set_header("Location", "/elsewhere");
            return;
        }
        response.status = 200;
        response.set_content(content.substr(0, 100), "application/octet-stream");
        (void)request;
    });

    EXPECT_EQ(download.Download(server.Url("/moving.bin"), local, error, nullptr), 1) << error;
    // Both requests went to /moving.bin: the same request is sent again rather than going to the
    // Location.
    EXPECT_EQ(server.RequestCount("/moving.bin"), 2u);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, 100)));
}

TEST_F(DownloadFaultTest, StatusCodesWithoutHandlingOfTheirOwn) {
    struct Case {
        int status;
        int code;
        const char* text;
    };
    // 403 and 404 come back as results of their own, while 500, 416 and 308 give 0. Each case sets
    // error to "HTTP" plus the status.
    for (const Case c : {Case{403, 403, "HTTP 403"}, Case{404, 404, "HTTP 404"}, Case{500, 0, "HTTP 500"},
                         Case{416, 0, "HTTP 416"}, Case{308, 0, "HTTP 308"}}) {
        SCOPED_TRACE(c.status);
        server.ServeStatus("/file.bin", c.status, {{"X-Why", "because"}});

        EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), c.code);
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(download.GetLastResult(), c.code);
        EXPECT_EQ(download.GetLastHttpStatus(), static_cast<std::uint32_t>(c.status));
        // The failed response's status, body, content type and headers stay readable after the
        // failure.
        EXPECT_EQ(download.GetResponseStatus(), static_cast<std::uint32_t>(c.status));
        EXPECT_EQ(download.GetResponseBody(), "status " + std::to_string(c.status) + "\n");
        EXPECT_EQ(download.GetResponseContentType(), "text/plain");
        EXPECT_NE(download.GetResponseHeaders().find("X-Why: because\r\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(DownloadFaultTest, ErrorBodyIsKeptUpToOneMebibyte) {
    const std::string big = PatternBytes(3 * 1024 * 1024, 3);
    server.On("/file.bin", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content(big, "text/html");
    });

    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 0);
    // 3 MiB were sent, but only the first kMaxErrorBody bytes are kept.
    EXPECT_TRUE(SameBytes(download.GetResponseBody(), big.substr(0, CDownloadFile::kMaxErrorBody)));
}

TEST_F(DownloadFaultTest, ServerAuthentication) {
    // user:secret
    const std::string expected = "Basic dXNlcjpzZWNyZXQ=";
    server.On("/file.bin", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") != expected) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"files\"");
            return;
        }
        response.status = 200;
        response.set_content(content, "application/octet-stream");
    });
    struct Case {
        const char* user;
        const char* password;
        int code;
        std::size_t requests;
    };
    // No credentials end with 225 after the first challenge. Wrong ones end with 222 after one
    // retry. Right ones fetch the file in two requests.
    for (const Case c : {Case{"", "", 225, 1}, Case{"user", "wrong", 222, 2}, Case{"user", "secret", 1, 2}}) {
        SCOPED_TRACE(c.user + std::string(":") + c.password);
        FaultServer::RecordedRequest first;
        const std::size_t before = server.RequestCount();
        // Each case starts without a local file and with a new downloader, so neither bytes nor
        // credentials carry over.
        fs::remove(local);
        CDownloadFile fresh;
        fresh.SetTimeoutMs(2000);
        fresh.SetServerCredentials(c.user, c.password);

        EXPECT_EQ(fresh.Download(server.Url("/file.bin"), local, error, nullptr), c.code) << error;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size() - before, c.requests);
        // Credentials only ever go out after the challenge.
        EXPECT_FALSE(requests[before].HasHeader("Authorization"));
        if (c.code == 1) {
            EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        }
    }
}

TEST_F(DownloadFaultTest, StallBeforeHeadersIs245) {
    Behaviour behaviour;
    behaviour.stallBeforeHeaders = std::chrono::milliseconds(5000);
    server.ServeFile("/file.bin", content, behaviour);
    // A 300 ms time-out against a 5-second stall: the result must come after the time-out and well
    // before the stall ends.
    download.SetTimeoutMs(300);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 245);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // The error text starts with a number in braces, and GetLastErrorText returns the same text.
    EXPECT_EQ(error.rfind("{28} ", 0), 0u) << error;
    EXPECT_EQ(download.GetLastErrorText(), error);
    EXPECT_FALSE(fs::exists(local));
}

// A stall or a cut in the body keeps the bytes that arrived; the next run completes the file.
TEST_F(DownloadFaultTest, InterruptedBodyKeepsItsBytesAndTheNextRunResumes) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        int code;
    };
    Behaviour stall;
    // The stall holds the body after 1000000 bytes for longer than the 300 ms time-out, giving
    // 246. The cut closes the body after 1500000 bytes, giving 211.
    stall.stallAfterBytes = 1000000;
    stall.stallFor = std::chrono::milliseconds(5000);
    Behaviour cut;
    cut.cutAfterBytes = 1500000;
    for (const Case& c : {Case{"stall", stall, 246}, Case{"cut", cut, 211}}) {
        SCOPED_TRACE(c.name);
        fs::remove(local);
        FaultServer fresh;
        fresh.ServeFile("/file.bin", content,
                        [&](std::size_t n) { return n == 0 ? c.behaviour : Behaviour{}; });
        CDownloadFile first;
        first.SetTimeoutMs(300);

        EXPECT_EQ(first.Download(fresh.Url("/file.bin"), local, error, nullptr), c.code) << error;
        const std::uint64_t kept = FileSize(local);
        // The file keeps exactly the bytes sent before the fault: 1000000 for the stall, 1500000
        // for the cut.
        EXPECT_EQ(kept, std::min(c.behaviour.stallAfterBytes, c.behaviour.cutAfterBytes));
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, kept)));

        CDownloadFile second;
        second.SetTimeoutMs(2000);
        ASSERT_EQ(second.Download(fresh.Url("/file.bin"), local, error, nullptr), 1) << error;
        EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        // The second run asks only for the missing tail.
        EXPECT_EQ(fresh.Requests().back().Header("Range"),
                  "bytes=" + std::to_string(kept) + "-" + std::to_string(kSize - 1));
    }
}

TEST_F(DownloadFaultTest, CancelKeepsWrittenBytesAndTheNextRunResumes) {
    Behaviour paced;
    // Pacing slows the body so that the cancel after 500000 bytes lands mid-transfer. The result
    // is 212, and finish is still reported once.
    paced.pacePerSlice = std::chrono::microseconds(200);
    server.ServeFile("/file.bin", content, paced);
    EventHandler events;
    events.cancelAfter = 500000;
    download.SetProgressHandler(&events);

    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 212);
    EXPECT_EQ(download.GetLastResult(), 212);
    EXPECT_EQ(events.finishes, 1);
    // Everything handed to the handler is in the file.
    EXPECT_EQ(FileSize(local), events.bytes);
    // The cancel comes at or after 500000 bytes and before the end of the file.
    EXPECT_GE(events.bytes, 500000u);
    EXPECT_LT(events.bytes, kSize);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, events.bytes)));

    CDownloadFile next;
    next.SetTimeoutMs(2000);
    ASSERT_EQ(next.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
}

TEST_F(DownloadFaultTest, WithoutProbeTheExpectedSizeCounts) {
    server.ServeFile("/file.bin", content);
    // Without a probe, the expected size takes the place of the probed total.
    download.SetProbeSize(false);

    download.SetExpectedSize(kSize);
    ASSERT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
    EXPECT_EQ(Ranges(), std::vector<std::string>{""});

    // Complete: no request at all.
    ASSERT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    // With the file complete against the expected size, the second call returns 1 without sending
    // any request.
    EXPECT_EQ(server.RequestCount(), 1u);

    // A body of another size is another file: nothing is written.
    fs::remove(local);
    download.SetExpectedSize(kSize + 10);
    // A body of kSize bytes against an expected kSize + 10 gives 211, and no file is written.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 211);
    EXPECT_FALSE(fs::exists(local));

    download.SetExpectedSize(0);
    // An expected size of 0 without a probe gives 220.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 220);
}

// Without Content-Length and without probe the body may run past the expected size: the file stops
// at the total.
TEST_F(DownloadFaultTest, BodyLongerThanExpectedNeverGrowsTheFilePastTheTotal) {
    Behaviour noLength;
    noLength.sendContentLength = false;
    server.ServeFile("/file.bin", content, noLength);
    download.SetProbeSize(false);
    download.SetExpectedSize(kSize - 5000);

    // The body runs 5000 bytes past the expected size. The file stops at kSize - 5000 and the run
    // returns 211.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 211);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content.substr(0, kSize - 5000)));
}

TEST_F(DownloadFaultTest, UnusableAddressesAndFiles) {
    server.ServeFile("/file.bin", content);
    struct Case {
        std::string url;
        fs::path path;
        int code;
    };
    // The four unusable addresses (ftp, file, not a URL, empty) give 201. A path in a missing
    // directory, or the directory itself, gives 209.
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1/file.bin", local, 201},
        {"file:///etc/passwd", local, 201},
        {"not a url", local, 201},
        {"", local, 201},
        {server.Url("/file.bin"), dir / "missing" / "file.tmp", 209},
        {server.Url("/file.bin"), dir.path(), 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.path.string());
        EXPECT_EQ(download.Download(c.url, c.path, error, nullptr), c.code);
        EXPECT_EQ(download.GetLastResult(), c.code);
    }
}

TEST_F(DownloadFaultTest, RefusedConnectionIs223WithClientText) {
    // A port that was free a moment ago: nothing listens there.
    std::string url;
    {
        // The server is destroyed at the end of this block, so its port is free and nothing
        // answers there.
        FaultServer gone;
        url = gone.Url("/file.bin");
    }
    EXPECT_EQ(download.Download(url, local, error, nullptr), 223);
    // The error text starts with a number in braces.
    EXPECT_EQ(error.rfind("{7} ", 0), 0u) << error;
}

TEST_F(DownloadFaultTest, SecondWriterOfTheSameFileIsRefused) {
    server.ServeFile("/file.bin", content);
    EventHandler events;
    CDownloadFile other;
    std::string otherError;
    int otherCode = -1;
    // While the first download writes, a second one into the same file must fail with 209.
    events.cancelAfter = UINT64_MAX;
    struct Nested : EventHandler {
        std::function<void()> once;
        // The first progress call runs once inside the running download, while the file is open.
        // exchange clears once, so later calls skip it.
        bool Progress(std::uint32_t n) override {
            if (once) std::exchange(once, nullptr)();
            return EventHandler::Progress(n);
        }
    } nested;
    nested.once = [&] { otherCode = other.Download(server.Url("/file.bin"), local, otherError, nullptr); };
    download.SetProgressHandler(&nested);

    ASSERT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 1) << error;
    // The second download into the same file returns 209, and the first still completes with the
    // whole file.
    EXPECT_EQ(otherCode, 209);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
}

// --- the described size bounds the file ---

struct BoundCase {
    const char* name;
    bool contentLength;      // the answer announces its (longer) length
    std::size_t localBytes;  // already on disk before the run
    bool multi;              // ranged requests
    // The result code expected from DownloadWithStrategy.
    int result;
};

// Gives each parameter case its name in gtest output.
void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class DownloadBoundTest : public DownloadFaultTest, public ::testing::WithParamInterface<BoundCase> {};

// A description that says 136 bytes while the server has far more: the file never grows past 136
// bytes, whatever the server announces or sends, so the disk check made for 136 bytes holds.
TEST_P(DownloadBoundTest, NeverMoreThanTheDescribedSize) {
    const BoundCase& c = GetParam();
    constexpr std::uint64_t kDescribed = 136;
    Behaviour behaviour;
    behaviour.sendContentLength = c.contentLength;
    // Ranges are never honoured, so a ranged request gets the whole file.
    behaviour.honourRanges = false;
    server.ServeFile("/file.bin", content, behaviour);
    if (c.localBytes > 0) WriteFileBytes(local, content.substr(0, c.localBytes));
    // The description says 136 bytes and chunks are 64 bytes, so appending a third chunk would
    // pass 136.
    download.SetExpectedSize(kDescribed);
    download.SetProbeSize(true);
    download.SetMultiRequestEnabled(c.multi);
    download.SetChunkSize(64);

    EXPECT_EQ(download.DownloadWithStrategy(server.Url("/file.bin"), local, error, nullptr), c.result);
    EXPECT_LE(FileSize(local), kDescribed);
    // Not a byte of a too-long answer is appended, so the file keeps only what was on disk before.
    EXPECT_EQ(FileSize(local), c.localBytes) << "nothing of a longer answer is written";
}

// An announced length that is too long gives kResultSizeMismatch, fresh or on resume. A longer
// body without a length gives kResultZeroSize. A ranged request gives kResultRangeLength, or
// kResultRangeNoLength when no length is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadBoundTest,
    ::testing::Values(
        BoundCase{"AnnouncedLonger", true, 0, false, CDownloadFile::kResultSizeMismatch},
        BoundCase{"AnnouncedLongerOnResume", true, 100, false, CDownloadFile::kResultSizeMismatch},
        BoundCase{"DeliveredLongerWithoutLength", false, 0, false, CDownloadFile::kResultZeroSize},
        BoundCase{"RangedAnsweredWithTheWholeFile", true, 0, true, CDownloadFile::kResultRangeLength},
        BoundCase{"RangedWithoutLength", false, 100, true, CDownloadFile::kResultRangeNoLength}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a stop reaches a waiting request ---

// Answers false once stop is set; a piece of the body is not needed for that.
class StopHandler : public CDownloadFile::CProgressHandler {
public:
    std::atomic<bool> stop{false};
    // Returns false once stop is set, which ends the transfer as cancelled.
    bool Progress(std::uint32_t) override { return !stop.load(); }
};

struct StopCase {
    const char* name;
    Behaviour behaviour;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class DownloadStopTest : public DownloadFaultTest, public ::testing::WithParamInterface<StopCase> {};

// A stop from another thread ends a stalled transfer within about a second, long before its
// time-out, keeping what was written.
TEST_P(DownloadStopTest, StallEndsWithinASecond) {
    server.ServeFile("/file.bin", content, GetParam().behaviour);
    // With a 30-second time-out, only the stop can end the run within 1800 ms.
    download.SetTimeoutMs(30000);
    StopHandler handler;
    download.SetProgressHandler(&handler);
    // Sets stop from another thread after 500 ms, while the transfer stalls.
    std::thread stopper([&handler] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        handler.stop.store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    const int result = download.Download(server.Url("/file.bin"), local, error, nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(result, CDownloadFile::kResultCancelled);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1800));
    // Whatever was written must be a prefix of the file.
    EXPECT_TRUE(SameBytes(ReadFileOrEmpty(local), content.substr(0, FileSize(local))));
}

Behaviour StalledBeforeHeaders() {
    Behaviour behaviour;
    // Stalls 20 seconds before the headers, far beyond the stop at 500 ms.
    behaviour.stallBeforeHeaders = std::chrono::seconds(20);
    return behaviour;
}

Behaviour StalledInTheBody() {
    Behaviour behaviour;
    // Sends 64 KiB of body, then stalls for 20 seconds.
    behaviour.stallAfterBytes = 64 * 1024;
    behaviour.stallFor = std::chrono::seconds(20);
    return behaviour;
}

// One case stalls before the response headers and the other inside the body.
INSTANTIATE_TEST_SUITE_P(Table, DownloadStopTest,
                         ::testing::Values(StopCase{"BeforeHeaders", StalledBeforeHeaders()},
                                           StopCase{"InTheBody", StalledInTheBody()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendra::test
