// CDownloadFile against real peers on 127.0.0.1: nginx (ranges, HTTPS with a certificate made at
// test time, redirects, a rate-limited location) and tinyproxy with Basic authentication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/NotificationHandler.h"
#include "base/NotificationTarget.h"
#include "download/DownloadFile.h"
#include "support/LoopbackPort.h"
#include "support/NginxServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TinyproxyServer.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;

// 1 << 20 is computed as int, 1048576, which fits before it is widened to 64 bits.
constexpr std::uint64_t kMiB = 1 << 20;

// Fills `size` bytes from a 64-bit Mersenne Twister, eight bytes per draw and then one byte per
// draw for a tail shorter than eight. The same seed therefore always gives the same content, so a
// test can rebuild or compare a served file from its seed.
std::string RandomText(std::uint64_t size, std::uint32_t seed) {
    std::mt19937_64 engine(seed);
    std::string out(size, '\0');
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
        const std::uint64_t word = engine();
        std::memcpy(out.data() + i, &word, 8);
    }
    for (; i < out.size(); ++i)
        out[i] = static_cast<char>(engine());
    return out;
}

// A missing file and an empty one both give 0, which the tests use to check that a failed download
// wrote nothing.
std::uint64_t SizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Records every report; answers false from report number `cancelAt` on (0: never).
class RecordingProgress : public CDownloadFile::CProgress {
public:
    explicit RecordingProgress(std::size_t cancelAt = 0) : cancelAt_(cancelAt) {}
    bool OnProgress(std::uint64_t done, std::uint64_t total, std::uint32_t, std::uint32_t) override {
        reports.push_back({done, total});
        // The report is recorded before the answer is chosen. With cancelAt_ 3, reports one and
        // two return true and the third, where the count reaches 3, returns false; with 1 the very
        // first report cancels.
        return cancelAt_ == 0 || reports.size() < cancelAt_;
    }
    struct Report {
        std::uint64_t done;
        std::uint64_t total;
    };
    std::vector<Report> reports;

private:
    std::size_t cancelAt_;
};

// Collects the notifications of the test (all levels) while it is registered.
class NotificationCapture : public CNotificationTarget {
public:
    // A Trace threshold captures every level, and registering in the constructor and removing in
    // the destructor ties the capture to the object's scope.
    NotificationCapture() {
        SetThreshold(LogLevel::Trace);
        theNotificationHandler.AddTarget(this);
    }
    ~NotificationCapture() override { theNotificationHandler.RemoveTarget(this); }
    // Each line is stored as "LEVEL|text", the form the strategy test matches, such as
    // "INFO|DownloadMode : Redirect". The mutex guards lines_ between Notify and Matching.
    bool Notify(const std::string& text, LogLevel level) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(GetLogLevelName(level)) + "|" + text);
        return true;
    }
    // Returns, under the lock, a copy of every captured line that contains the needle, in arrival
    // order.
    std::vector<std::string> Matching(const std::string& needle) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_) {
            if (line.find(needle) != std::string::npos) found.push_back(line);
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Lists the Range header of each access entry in order, with an empty string for requests sent
// without one.
std::vector<std::string> Ranges(const std::vector<NginxAccessEntry>& entries) {
    std::vector<std::string> ranges;
    for (const NginxAccessEntry& e : entries)
        ranges.push_back(e.range);
    return ranges;
}

class DownloadPeerTest : public ::testing::Test {
protected:
    // Skips the whole fixture when nginx is missing. Each proxy variable, in both cases and
    // no_proxy too, is cleared by a ScopedEnv held in env_ for the fixture's lifetime.
    void SetUp() override {
        if (NginxServer::Binary().empty())
            GTEST_SKIP() << "nginx is not installed; scripts/install-deps installs it";
        // The outcome must not depend on the proxy settings of the machine that runs the tests.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        // The document root sits inside the temporary directory, and download targets sit beside
        // it, outside the served tree.
        fs::create_directories(Root());
    }

    fs::path Root() const { return dir_ / "root"; }
    fs::path Target(const std::string& name) const { return dir_ / name; }

    // A file of random bytes in the document root; returns its content.
    std::string Serve(const std::string& name, std::uint64_t size, std::uint32_t seed = 1) {
        std::string content = RandomText(size, seed);
        WriteFileBytes(Root() / name, content);
        return content;
    }

    // The server is built on the first call only, so options count only then; later calls return
    // the same server whatever they pass.
    NginxServer& Nginx(NginxOptions options = {}) {
        if (!nginx_) nginx_ = std::make_unique<NginxServer>(Root(), options);
        return *nginx_;
    }

    // Throws instead of skipping, so each test that uses the proxy checks for the binary and skips
    // itself before calling this.
    TinyproxyServer& Proxy() {
        if (!proxy_) {
            if (TinyproxyServer::Binary().empty()) throw std::runtime_error("tinyproxy is not installed");
            proxy_ = std::make_unique<TinyproxyServer>("wendra", "Pr0xy-Pass");
        }
        return *proxy_;
    }

    // Members are destroyed in reverse order: the proxy and nginx stop first, then the temporary
    // directory goes, and the environment is restored last.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    TempDir dir_{"wendra-download-peer"};
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<TinyproxyServer> proxy_;
};

// --- single request ---

TEST_F(DownloadPeerTest, WholeFileOverHttpAndHttpsIsByteIdentical) {
    // One server serves both schemes from the same root. SetCaFile lets the HTTPS run trust the
    // certificate made for this test.
    NginxServer& nginx = Nginx({.https = true});
    const std::string content = Serve("whole.bin", 3 * kMiB + 4321);
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        const fs::path target = Target(https ? "whole-https.bin" : "whole-http.bin");
        CDownloadFile download;
        download.SetCaFile(nginx.CaFile());
        RecordingProgress progress;
        // errorText starts non-empty to show that a successful download clears it.
        std::string errorText = "stale";
        const int code = download.Download(https ? nginx.HttpsUrl("whole.bin") : nginx.HttpUrl("whole.bin"),
                                           target, errorText, &progress);
        ASSERT_EQ(code, CDownloadFile::kResultOk) << errorText;
        EXPECT_EQ(errorText, "");
        EXPECT_EQ(download.GetLastResult(), CDownloadFile::kResultOk);
        EXPECT_EQ(download.GetLastHttpStatus(), 200u);
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
        // strings.
        EXPECT_TRUE(ReadFileBytes(target) == content);
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.back().done, content.size());
        EXPECT_EQ(progress.reports.back().total, content.size());
    }
    // Without a local file the probe's body is the download: one request each.
    const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/whole.bin", 2);
    ASSERT_EQ(served.size(), 2u);
    for (const NginxAccessEntry& e : served) {
        EXPECT_EQ(e.method, "GET");
        EXPECT_EQ(e.status, 200);
        EXPECT_EQ(e.bodyBytesSent, content.size());
        EXPECT_EQ(e.range, "");
        EXPECT_EQ(e.accept, "application/octet-stream");
        EXPECT_EQ(e.userAgent, "Wendra");
    }
    EXPECT_EQ(served[0].port, nginx.HttpPort());
    EXPECT_EQ(served[1].port, nginx.HttpsPort());
}

// No SetCaFile, so verification fails and errorText begins with the client code 60 in braces.
// Since the request never reaches HTTP, nginx logs nothing for the path within 50 ms, and the
// target stays absent or empty.
TEST_F(DownloadPeerTest, HttpsWithoutTrustedCertificateFailsAndWritesNothing) {
    NginxServer& nginx = Nginx({.https = true});
    Serve("untrusted.bin", 100000);
    CDownloadFile download;  // the system's CA bundle does not hold the test certificate
    std::string errorText;
    const int code =
        download.Download(nginx.HttpsUrl("untrusted.bin"), Target("untrusted.bin"), errorText, nullptr);
    EXPECT_EQ(code, CDownloadFile::kResultSendFailed);
    EXPECT_EQ(errorText.rfind("{60} ", 0), 0u) << errorText;  // libcurl: peer certificate not verified
    EXPECT_EQ(SizeOf(Target("untrusted.bin")), 0u);
    EXPECT_TRUE(nginx.RequestsFor("/untrusted.bin", 0, std::chrono::milliseconds(50)).empty());
}

// The file is `size` bytes, and its first `onDisk` bytes are already at the target; `probe`
// decides whether a first request learns the size.
struct ResumeCase {
    const char* name;
    std::uint64_t size;
    std::uint64_t onDisk;  // prefix written before the download
    bool probe;
};

// Every file is 2 MiB + 17 = 2097169 bytes. "half" keeps 1048584 bytes and expects
// bytes=1048584-2097168 with 1048585 body bytes, and "all but one" fetches only
// bytes=2097168-2097168.
TEST_F(DownloadPeerTest, ResumesFromPartialFileByteIdentical) {
    const ResumeCase cases[] = {
        {"empty", 2 * kMiB + 17, 0, true},
        {"one byte", 2 * kMiB + 17, 1, true},
        {"half", 2 * kMiB + 17, kMiB + 8, true},
        {"all but one", 2 * kMiB + 17, 2 * kMiB + 16, true},
        {"half, size from the description", 2 * kMiB + 17, kMiB + 8, false},
    };
    NginxServer& nginx = Nginx();
    std::uint32_t seed = 10;
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "resume-" + std::to_string(seed) + ".bin";
        // seed++ gives each case its own file name and content, so log entries from one case never
        // match another case's path.
        const std::string content = Serve(name, c.size, seed++);
        const fs::path target = Target(name);
        WriteFileBytes(target, content.substr(0, c.onDisk));

        CDownloadFile download;
        // With the probe off, the size given to SetExpectedSize is the only size source, and a
        // single ranged request is expected.
        download.SetProbeSize(c.probe);
        download.SetExpectedSize(c.size);
        RecordingProgress progress;
        std::string errorText;
        ASSERT_EQ(download.Download(nginx.HttpUrl(name), target, errorText, &progress),
                  CDownloadFile::kResultOk)
            << errorText;
        EXPECT_TRUE(ReadFileBytes(target) == content);
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.back().done, c.size);

        // With the probe, its body is left unread and one ranged request fetches the rest. nginx
        // may log the left probe after the ranged request.
        const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/" + name, c.probe ? 2 : 1);
        ASSERT_EQ(served.size(), c.probe ? 2u : 1u);
        // find_if picks the ranged entry wherever it falls in the log, since the probe may be
        // logged after it.
        const auto ranged =
            std::find_if(served.begin(), served.end(), [](const auto& e) { return !e.range.empty(); });
        ASSERT_NE(ranged, served.end());
        // Even "empty", with a zero-length file on disk, expects a ranged request starting at byte
        // 0.
        EXPECT_EQ(ranged->range, "bytes=" + std::to_string(c.onDisk) + "-" + std::to_string(c.size - 1));
        EXPECT_EQ(ranged->status, 206);
        EXPECT_EQ(ranged->bodyBytesSent, c.size - c.onDisk);
        EXPECT_EQ(ranged->userAgent, "Wendra");
    }
}

// The target already holds all 24 MiB. Download still sends one probe, sees that the local file is
// complete, reports once with the full size and drops the body.
TEST_F(DownloadPeerTest, CompleteLocalFileCostsOneRequestWithoutItsBody) {
    NginxServer& nginx = Nginx();
    // Larger than what the loopback's socket buffers take in, so an unread body shows in the log.
    const std::uint64_t size = 24 * kMiB;
    const std::string content = Serve("complete.bin", size);
    const fs::path target = Target("complete.bin");
    WriteFileBytes(target, content);

    CDownloadFile download;
    RecordingProgress progress;
    std::string errorText;
    ASSERT_EQ(download.Download(nginx.HttpUrl("complete.bin"), target, errorText, &progress),
              CDownloadFile::kResultOk)
        << errorText;
    EXPECT_EQ(SizeOf(target), size);
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].done, size);
    EXPECT_EQ(progress.reports[0].total, size);

    // Waits 300 ms for a possible second entry, so a stray extra request would be seen.
    const std::vector<NginxAccessEntry> served =
        nginx.RequestsFor("/complete.bin", 1, std::chrono::milliseconds(300));
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].range, "");
    // A body that was read to the end would show close to the full size here, and a third is well
    // below that.
    EXPECT_LT(served[0].bodyBytesSent, size / 3) << "the body of the probe was read";

    // The ranged download knows the total from the description and sends nothing at all.
    CDownloadFile multi;
    multi.SetExpectedSize(size);
    RecordingProgress multiProgress;
    ASSERT_EQ(multi.MultiRequestDownload(nginx.HttpUrl("complete.bin"), target, errorText, &multiProgress),
              CDownloadFile::kResultOk)
        << errorText;
    // The single report with the full size comes with no request at all.
    ASSERT_EQ(multiProgress.reports.size(), 1u);
    EXPECT_EQ(multiProgress.reports[0].done, size);
    // Asking for two entries with a 200 ms wait still finds only the earlier probe, which shows
    // MultiRequestDownload sent nothing.
    EXPECT_EQ(
        nginx.RequestsFor("/complete.bin", 2, std::chrono::milliseconds(200), std::chrono::milliseconds(0))
            .size(),
        1u);
}

// A 404 maps to kResultNotFound with errorText "HTTP 404". The server's error page stays readable
// through GetResponseBody, and no target is created, not even an empty one.
TEST_F(DownloadPeerTest, MissingFileGives404AndCreatesNothing) {
    NginxServer& nginx = Nginx();
    CDownloadFile download;
    std::string errorText;
    EXPECT_EQ(download.Download(nginx.HttpUrl("missing.bin"), Target("missing.bin"), errorText, nullptr),
              CDownloadFile::kResultNotFound);
    EXPECT_EQ(errorText, "HTTP 404");
    EXPECT_EQ(download.GetLastHttpStatus(), 404u);
    EXPECT_NE(download.GetResponseBody().find("404"), std::string::npos);
    EXPECT_FALSE(fs::exists(Target("missing.bin")));
}

// --- ranged requests ---

struct RangeCase {
    const char* name;
    std::uint64_t size;
    std::uint64_t chunk;
    std::uint64_t onDisk;
};

// Every range of a case must be a 206 with the same accept type and user agent, all on the
// connection of the first request.
TEST_F(DownloadPeerTest, MultiRequestDownloadFetchesEveryRangeOnOneConnection) {
    const RangeCase cases[] = {
        {"chunk divides the file", 3 * kMiB, kMiB, 0},
        {"chunk leaves a remainder", 3 * kMiB + 12345, kMiB, 0},
        {"odd chunk", 2 * kMiB + 1, 700001, 0},
        {"chunk larger than the file", 2 * kMiB + 7, 10 * kMiB, 0},
        {"resume in the middle of a chunk", 3 * kMiB + 12345, kMiB, kMiB + kMiB / 2 + 3},
    };
    NginxServer& nginx = Nginx();
    std::uint32_t seed = 20;
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "ranges-" + std::to_string(seed) + ".bin";
        const std::string content = Serve(name, c.size, seed++);
        const fs::path target = Target(name);
        // When onDisk is 0, no file is written beforehand, unlike in the resume test, so the
        // download itself creates the target.
        if (c.onDisk > 0) WriteFileBytes(target, content.substr(0, c.onDisk));

        CDownloadFile download;
        download.SetExpectedSize(c.size);
        download.SetChunkSize(c.chunk);
        RecordingProgress progress;
        std::string errorText;
        ASSERT_EQ(download.MultiRequestDownload(nginx.HttpUrl(name), target, errorText, &progress),
                  CDownloadFile::kResultOk)
            << errorText;
        EXPECT_TRUE(ReadFileBytes(target) == content);
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.back().done, c.size);

        // Expected ranges step from onDisk by the chunk, with the last byte clipped to size - 1.
        // For 3 MiB + 12345 = 3158073 bytes in 1 MiB chunks, that gives four ranges ending with
        // bytes=3145728-3158072. The mid-chunk resume keeps 1572867 bytes and needs only
        // bytes=1572867-2621442 and bytes=2621443-3158072.
        std::vector<std::string> expected;
        for (std::uint64_t first = c.onDisk; first < c.size; first += c.chunk)
            expected.push_back("bytes=" + std::to_string(first) + "-" +
                               std::to_string(std::min(first + c.chunk, c.size) - 1));
        const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/" + name, expected.size());
        EXPECT_EQ(Ranges(served), expected);
        for (const NginxAccessEntry& e : served) {
            EXPECT_EQ(e.status, 206);
            EXPECT_EQ(e.accept, "application/octet-stream");
            EXPECT_EQ(e.userAgent, "Wendra");
            // The series costs one connection set-up.
            EXPECT_EQ(e.connection, served.front().connection);
        }
    }
}

// --- cancellation ---

TEST_F(DownloadPeerTest, CancelledDownloadKeepsItsBytesAndTheNextRunResumes) {
    // nginx lets the first second's worth through at once, then holds to the rate: at the first
    // report (after one second) about half of the file has arrived.
    const std::uint64_t rate = kMiB;
    // The "slow/" location is rate-limited and the file is 4 MiB, so the first run cannot finish
    // before its first report. The resume run uses the plain path without the limit.
    NginxServer& nginx = Nginx({.slowBytesPerSecond = rate});
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "MultiRequestDownload" : "Download");
        const std::string name = multi ? "cancel-multi.bin" : "cancel-single.bin";
        const std::string content = Serve(name, 4 * rate, multi ? 31 : 30);
        const fs::path target = Target(name);

        // Each run uses a fresh CDownloadFile, so the second run learns about the first only from
        // the bytes on disk. With a 3 MiB chunk, the 4 MiB file takes two ranges in multi mode.
        const auto run = [&](const std::string& url, CDownloadFile::CProgress* progress) {
            CDownloadFile download;
            download.SetExpectedSize(content.size());
            download.SetChunkSize(3 * rate);  // one range takes longer than the first report
            std::string errorText;
            const int code = multi ? download.MultiRequestDownload(url, target, errorText, progress)
                                   : download.Download(url, target, errorText, progress);
            // Whatever the outcome, GetLastResult must repeat the returned code.
            EXPECT_EQ(code, download.GetLastResult());
            return code;
        };

        // With cancelAt 1, the first report answers false, so the run ends with kResultCancelled.
        RecordingProgress cancelling(1);
        ASSERT_EQ(run(nginx.HttpUrl("slow/" + name), &cancelling), CDownloadFile::kResultCancelled);
        // The kept bytes must be a true prefix of the file and equal to the one reported done
        // value.
        const std::uint64_t kept = SizeOf(target);
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, content.size());
        EXPECT_TRUE(ReadFileBytes(target) == content.substr(0, kept))
            << "the bytes on disk are not the file's";
        ASSERT_EQ(cancelling.reports.size(), 1u);
        EXPECT_EQ(cancelling.reports[0].done, kept) << "every reported byte is on disk, and no other";

        RecordingProgress progress;
        ASSERT_EQ(run(nginx.HttpUrl(name), &progress), CDownloadFile::kResultOk);
        EXPECT_TRUE(ReadFileBytes(target) == content);
        // The single path sends a probe and a ranged request, and the multi path sends only the
        // ranged one. Either way the range must start at the kept size.
        const std::vector<NginxAccessEntry> resumed = nginx.RequestsFor("/" + name, multi ? 1 : 2);
        const auto ranged =
            std::find_if(resumed.begin(), resumed.end(), [](const auto& e) { return !e.range.empty(); });
        ASSERT_NE(ranged, resumed.end());
        EXPECT_EQ(ranged->range.rfind("bytes=" + std::to_string(kept) + "-", 0), 0u) << ranged->range;
    }
}

// --- redirects and the strategy ---

TEST_F(DownloadPeerTest, StrategyFollowsAnHttpsUpgradeRedirectOnce) {
    struct {
        bool multi;
        const char* mode;
    } const cases[] = {{false, "INFO|DownloadMode : Redirect"},
                       {true, "INFO|DownloadMode : Redirect + Multi"}};
    // One server with HTTPS serves every case; each case gets a fresh capture, so it sees only its
    // own notifications.
    NginxServer& nginx = Nginx({.https = true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = c.multi ? "upgrade-multi.bin" : "upgrade.bin";
        const std::string content = Serve(name, 2 * kMiB + 99, c.multi ? 41 : 40);
        NotificationCapture notifications;
        CDownloadFile download;
        download.SetCaFile(nginx.CaFile());
        download.SetMultiRequestEnabled(c.multi);
        download.SetExpectedSize(content.size());
        download.SetChunkSize(kMiB);
        std::string errorText;
        RecordingProgress progress;
        // The URL sends plain http to the HTTPS port, and the 301 it gets is accepted as an
        // upgrade, so the strategy turns on redirect mode and announces exactly one DownloadMode
        // line.
        ASSERT_EQ(download.DownloadWithStrategy(nginx.PlainOnHttpsPortUrl(name), Target(name), errorText,
                                                &progress),
                  CDownloadFile::kResultOk)
            << errorText;
        EXPECT_TRUE(ReadFileBytes(Target(name)) == content);
        // Redirect mode is on in both cases, and multi mode follows SetMultiRequestEnabled.
        EXPECT_TRUE(download.GetRedirectMode());
        EXPECT_EQ(download.GetMultiMode(), c.multi);
        EXPECT_EQ(notifications.Matching("DownloadMode"), std::vector<std::string>{c.mode});

        // The plain request is sent twice (one redirect is retried), then the file comes over TLS
        // in one request.
        const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/" + name, 3);
        ASSERT_EQ(served.size(), 3u);
        EXPECT_EQ(served[0].status, 301);
        EXPECT_EQ(served[1].status, 301);
        EXPECT_EQ(served[2].status, 200);
        EXPECT_EQ(served[2].bodyBytesSent, content.size());
    }
}

// The redirect points to the HTTPS port, a different port from the request's, so it is not an
// upgrade. The strategy returns kResultRedirect with the Location in errorText, stays out of
// redirect mode, announces no mode and fetches nothing.
TEST_F(DownloadPeerTest, StrategyRefusesARedirectToAnotherAddress) {
    NginxServer& nginx = Nginx({.https = true});
    Serve("moved.bin", 100000);
    NotificationCapture notifications;
    CDownloadFile download;
    download.SetCaFile(nginx.CaFile());
    download.SetExpectedSize(100000);
    std::string errorText;
    EXPECT_EQ(download.DownloadWithStrategy(nginx.HttpUrl("redirect/moved.bin"), Target("moved.bin"),
                                            errorText, nullptr),
              CDownloadFile::kResultRedirect);
    EXPECT_EQ(errorText, nginx.HttpsUrl("moved.bin"));  // the Location: another port is another address
    EXPECT_EQ(download.GetLastHttpStatus(), 301u);
    EXPECT_FALSE(download.GetRedirectMode());
    EXPECT_TRUE(notifications.Matching("DownloadMode").empty());
    EXPECT_EQ(SizeOf(Target("moved.bin")), 0u);
    EXPECT_TRUE(nginx.RequestsFor("/moved.bin", 0, std::chrono::milliseconds(50)).empty());
}

// --- proxy ---

TEST_F(DownloadPeerTest, ProxyCredentialsAreSentAfterTheFirst407) {
    // The proxy demands Basic authentication. The first request goes without credentials and gets
    // a 407, then is repeated with them, so the proxy logs two requests for the URL while nginx
    // sees one.
    if (TinyproxyServer::Binary().empty())
        GTEST_SKIP() << "tinyproxy is not installed; scripts/install-deps installs it";
    NginxServer& nginx = Nginx();
    TinyproxyServer& proxy = Proxy();
    const std::string content = Serve("proxied.bin", 2 * kMiB + 5);
    const std::string url = nginx.HttpUrl("proxied.bin");

    CDownloadFile download;
    // SetProxy is given host:port here; the other proxy tests also pass a full URL.
    download.SetProxy(proxy.HostAndPort());
    download.SetProxyCredentials(proxy.User(), proxy.Password());
    std::string errorText;
    ASSERT_EQ(download.Download(url, Target("proxied.bin"), errorText, nullptr), CDownloadFile::kResultOk)
        << errorText;
    EXPECT_TRUE(ReadFileBytes(Target("proxied.bin")) == content);
    EXPECT_EQ(download.GetLastHttpStatus(), 200u);
    EXPECT_EQ(proxy.RequestsFor(url), 2u) << "expected one 407, then the request with credentials";
    const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/proxied.bin");
    ASSERT_EQ(served.size(), 1u);
    // The Via header added by the proxy shows that the request nginx logged came through it.
    EXPECT_NE(served[0].via.find("tinyproxy"), std::string::npos);
}

TEST_F(DownloadPeerTest, ProxyRefusals) {
    if (TinyproxyServer::Binary().empty())
        GTEST_SKIP() << "tinyproxy is not installed; scripts/install-deps installs it";
    struct {
        const char* name;
        std::optional<std::string> password;  // nullopt: no proxy credentials configured
        int code;
        std::uint32_t status;
        std::size_t proxyRequests;
    } const cases[] = {
        // A 407 without credentials to answer it.
        {"no credentials", std::nullopt, CDownloadFile::kResultProxyAuthMissing, 407, 1},
        // tinyproxy 1.11 answers refused credentials with 401 (not with a second 407); no server
        // credentials are configured for a 401.
        {"wrong password", std::string("wrong"), CDownloadFile::kResultServerAuthMissing, 401, 2},
    };
    NginxServer& nginx = Nginx();
    TinyproxyServer& proxy = Proxy();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // File names follow the password case, so the two cases never share a path in either log.
        const std::string name = std::string("refused-") + (c.password ? "wrong" : "none") + ".bin";
        Serve(name, 100000);
        const std::string url = nginx.HttpUrl(name);
        CDownloadFile download;
        download.SetProxy(proxy.Url());
        // Only the "wrong password" case sets credentials. "no credentials" leaves them unset, so
        // the 407 goes unanswered and the proxy sees only one request.
        if (c.password) download.SetProxyCredentials(proxy.User(), *c.password);
        std::string errorText;
        EXPECT_EQ(download.Download(url, Target(name), errorText, nullptr), c.code);
        EXPECT_EQ(download.GetLastHttpStatus(), c.status);
        EXPECT_EQ(errorText, "HTTP " + std::to_string(c.status));
        EXPECT_EQ(proxy.RequestsFor(url), c.proxyRequests);
        // Neither refusal writes the target or reaches nginx.
        EXPECT_EQ(SizeOf(Target(name)), 0u);
        EXPECT_TRUE(nginx.RequestsFor("/" + name, 0, std::chrono::milliseconds(50)).empty());
    }
}

TEST_F(DownloadPeerTest, ProxyFromTheEnvironmentOrTheSetting) {
    if (TinyproxyServer::Binary().empty())
        GTEST_SKIP() << "tinyproxy is not installed; scripts/install-deps installs it";
    NginxServer& nginx = Nginx();
    TinyproxyServer& proxy = Proxy();
    // A free loopback port with nothing listening, so any request sent there fails.
    const std::string dead = "http://127.0.0.1:" + std::to_string(PickFreeLoopbackPort());
    struct {
        const char* name;
        std::optional<std::string> httpProxy;
        std::optional<std::string> noProxy;
        std::string proxyServer;
        std::string bypass;
        bool viaProxy;
    } const cases[] = {
        {"http_proxy", proxy.Url(), std::nullopt, "", "", true},
        {"http_proxy with no_proxy", proxy.Url(), std::string("127.0.0.1"), "", "", false},
        {"setting over a dead http_proxy", dead, std::nullopt, proxy.HostAndPort(), "", true},
        {"setting as URL", dead, std::nullopt, proxy.Url(), "", true},
        {"setting with bypass", dead, std::nullopt, proxy.HostAndPort(), "localhost;127.0.0.1", false},
    };
    std::uint32_t seed = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These ScopedEnv objects last one iteration, so each case's variables are restored before
        // the next case sets its own.
        ScopedEnv httpProxy("http_proxy", c.httpProxy);
        ScopedEnv noProxy("no_proxy", c.noProxy);
        const std::string name = "env-" + std::to_string(seed) + ".bin";
        const std::string content = Serve(name, 300000, seed++);
        CDownloadFile download;
        if (!c.proxyServer.empty()) download.SetProxy(c.proxyServer, c.bypass);
        // Credentials are set in every case, even when the proxy is bypassed, so only the route
        // differs between cases.
        download.SetProxyCredentials(proxy.User(), proxy.Password());
        std::string errorText;
        ASSERT_EQ(download.Download(nginx.HttpUrl(name), Target(name), errorText, nullptr),
                  CDownloadFile::kResultOk)
            << errorText;
        EXPECT_TRUE(ReadFileBytes(Target(name)) == content);
        const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/" + name);
        ASSERT_EQ(served.size(), 1u);
        // The Via header names tinyproxy only when the request went through the proxy, which
        // decides viaProxy.
        EXPECT_EQ(served[0].via.find("tinyproxy") != std::string::npos, c.viaProxy) << served[0].via;
    }
}

}  // namespace
}  // namespace wendra::test
