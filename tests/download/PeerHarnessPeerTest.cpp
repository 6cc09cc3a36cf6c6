// The peers the download tests rely on, checked with curl: nginx serves byte ranges, HTTPS with
// the test certificate and the redirects; tinyproxy asks for Basic credentials first.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/TinyproxyServer.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;

// A fixed seed makes the bytes the same on every run; each char keeps the low eight bits of one
// 32-bit output.
std::string RandomText(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

class PeerHarnessPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (NginxServer::Binary().empty())
            GTEST_SKIP() << "nginx is not installed; scripts/install-deps installs it";
        if (FindExecutable("curl").empty())
            GTEST_SKIP() << "curl is not installed; scripts/install-deps installs it";
        fs::create_directories(dir_ / "root");
        // 1 << 20 makes the served file 1048576 bytes long.
        content_ = RandomText(1 << 20, 7);
        WriteFileBytes(dir_ / "root" / "file.bin", content_);
    }

    // Runs curl without configuration file and without the environment's proxy (-x names one);
    // returns what -w wrote: "<status> <redirect url>".
    std::string Curl(const std::vector<std::string>& args) {
        // curl ignores its configuration file only when -q comes first. -w prints the status and
        // the redirect URL to the captured output, while -o keeps the body apart from it.
        std::vector<std::string> argv = {
            "curl", "-q", "-s", "-o", Output().string(), "-w", "%{http_code} %{redirect_url}"};
        // "--noproxy *" is added only when the caller names no proxy with -x, so the environment's
        // proxy cannot route a direct request.
        if (std::find(args.begin(), args.end(), "-x") == args.end()) {
            argv.push_back("--noproxy");
            argv.push_back("*");
        }
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path written = dir_ / "curl.out";
        std::error_code ignored;
        // Old output is removed first so that a failed run cannot leave an earlier body or status
        // behind.
        fs::remove(written, ignored);
        fs::remove(Output(), ignored);
        EXPECT_EQ(RunProgram(argv, written), 0) << ReadFileBytes(written);
        return ReadFileBytes(written);
    }
    fs::path Output() const { return dir_ / "body"; }

    TempDir dir_{"wendra-peer-harness"};
    std::string content_;
};

TEST_F(PeerHarnessPeerTest, NginxServesFilesRangesAndRedirects) {
    NginxServer nginx(dir_ / "root", {.https = true});

    // The trailing space is there because the redirect URL is empty for a direct answer.
    EXPECT_EQ(Curl({nginx.HttpUrl("file.bin")}), "200 ");
    EXPECT_TRUE(ReadFileBytes(Output()) == content_);

    // -r takes an inclusive range, so 1000-4999 is 4000 bytes.
    EXPECT_EQ(Curl({"-r", "1000-4999", nginx.HttpUrl("file.bin")}), "206 ");
    EXPECT_TRUE(ReadFileBytes(Output()) == content_.substr(1000, 4000));

    // An open range from 1048000 runs to the end: 1048576 - 1048000 = 576 bytes.
    EXPECT_EQ(Curl({"--cacert", nginx.CaFile().string(), "-r", "1048000-", nginx.HttpsUrl("file.bin")}),
              "206 ");
    EXPECT_TRUE(ReadFileBytes(Output()) == content_.substr(1048000));

    // The client must be given the certificate: it is not in the system's store.
    std::vector<std::string> argv = {"curl", "-q", "-s",        "--noproxy",
                                     "*",    "-o", "/dev/null", nginx.HttpsUrl("file.bin")};
    // Without --cacert, certificate verification fails and curl exits non-zero.
    EXPECT_NE(RunProgram(argv, dir_ / "untrusted.out"), 0);

    // Plain HTTP on the HTTPS port is redirected to HTTPS with the query kept.
    EXPECT_EQ(Curl({nginx.PlainOnHttpsPortUrl("file.bin?x=1")}), "301 " + nginx.HttpsUrl("file.bin?x=1"));
    EXPECT_EQ(Curl({nginx.HttpUrl("redirect/file.bin")}), "301 " + nginx.HttpsUrl("file.bin"));

    const std::vector<NginxAccessEntry> ranged = nginx.RequestsFor("/file.bin", 3);
    ASSERT_GE(ranged.size(), 2u);
    // Entry 1 is the second request, the ranged one, made on the plain HTTP port.
    EXPECT_EQ(ranged[1].status, 206);
    EXPECT_EQ(ranged[1].range, "bytes=1000-4999");
    EXPECT_EQ(ranged[1].bodyBytesSent, 4000u);
    EXPECT_EQ(ranged[1].port, nginx.HttpPort());
}

TEST_F(PeerHarnessPeerTest, TinyproxyAsksForCredentialsThenForwards) {
    if (TinyproxyServer::Binary().empty())
        GTEST_SKIP() << "tinyproxy is not installed; scripts/install-deps installs it";
    NginxServer nginx(dir_ / "root");
    TinyproxyServer proxy("wendra", "s3cret");
    const std::string url = nginx.HttpUrl("file.bin");

    // Without credentials the proxy answers 407.
    EXPECT_EQ(Curl({"-x", proxy.Url(), url}), "407 ");
    EXPECT_EQ(Curl({"-x", proxy.Url(), "--proxy-user", "wendra:s3cret", url}), "200 ");
    EXPECT_TRUE(ReadFileBytes(Output()) == content_);
    // tinyproxy 1.11 answers refused credentials with 401, not with a second 407.
    EXPECT_EQ(Curl({"-x", proxy.Url(), "--proxy-user", "wendra:wrong", url}), "401 ");

    // The proxy saw all three attempts, but nginx got only the one that carried the right
    // credentials.
    EXPECT_EQ(proxy.RequestsFor(url), 3u);
    const std::vector<NginxAccessEntry> served = nginx.RequestsFor("/file.bin");
    ASSERT_EQ(served.size(), 1u);
    // The forwarded request reached nginx with a Via header that names tinyproxy.
    EXPECT_NE(served[0].via.find("tinyproxy"), std::string::npos) << served[0].via;
}

}  // namespace
}  // namespace wendra::test
