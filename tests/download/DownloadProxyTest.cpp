// Proxies: the environment's settings as libcurl reads them, the named proxy that overrides them,
// its bypass list, and the one answer to a 407.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadTestKit.h"
#include "support/FaultServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;
using dl::PatternBytes;
using dl::SameBytes;

// Never contacted: requests for it go to the proxy.
const std::string kBehindProxy = "http://127.0.0.1:1/file.bin";

class DownloadProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        download.SetTimeoutMs(2000);
        // A forwarding proxy that wants "proxyuser:proxypass" and then answers with the file.
        proxy.On("*", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("Proxy-Authorization") != "Basic cHJveHl1c2VyOnByb3h5cGFzcw==") {
                response.status = 407;
                response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
                response.set_content("proxy auth\n", "text/plain");
                return;
            }
            response.status = 200;
            response.set_content(content, "application/octet-stream");
        });
        origin.ServeFile("/file.bin", content);
    }

    dl::NoProxyEnvironment noProxy;
    FaultServer proxy;
    FaultServer origin;
    TempDir dir{"wendra-proxy"};
    fs::path local = dir / "file.bin.tmp";
    std::string content = PatternBytes(200000, 9);
    CDownloadFile download;
    std::string error;
};

TEST_F(DownloadProxyTest, ProxyCredentialsAnswerOne407) {
    struct Case {
        const char* user;
        const char* password;
        int code;
        std::size_t requests;
    };
    for (const Case c :
         {Case{"", "", 224, 1}, Case{"proxyuser", "wrong", 221, 2}, Case{"proxyuser", "proxypass", 1, 2}}) {
        SCOPED_TRACE(c.password);
        fs::remove(local);
        const std::size_t before = proxy.RequestCount();
        CDownloadFile fresh;
        fresh.SetTimeoutMs(2000);
        fresh.SetProxy(proxy.Url(""));
        fresh.SetProxyCredentials(c.user, c.password);

        EXPECT_EQ(fresh.Download(kBehindProxy, local, error, nullptr), c.code) << error;
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size() - before, c.requests);
        EXPECT_EQ(requests[before].target, kBehindProxy);
        EXPECT_FALSE(requests[before].HasHeader("Proxy-Authorization"));
        EXPECT_EQ(fresh.GetLastHttpStatus(), c.code == 1 ? 200u : 407u);
        if (c.code == 1) {
            EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
        } else {
            EXPECT_EQ(error, "HTTP 407");
        }
    }
}

// For https the 407 answers the tunnel request; the proxy here never opens a tunnel.
TEST_F(DownloadProxyTest, TunnelRefusedWith407IsAnsweredOnce) {
    struct Case {
        const char* password;
        int code;
        std::size_t requests;
    };
    for (const Case c : {Case{"", 224, 1}, Case{"wrong", 221, 2}}) {
        SCOPED_TRACE(c.password);
        const std::size_t before = proxy.RequestCount();
        CDownloadFile fresh;
        fresh.SetTimeoutMs(2000);
        fresh.SetProxy(proxy.Url(""));
        fresh.SetProxyCredentials(*c.password != '\0' ? "proxyuser" : "", c.password);

        EXPECT_EQ(fresh.Download("https://127.0.0.1:1/file.bin", local, error, nullptr), c.code) << error;
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size() - before, c.requests);
        EXPECT_EQ(requests[before].method, "CONNECT");
        EXPECT_FALSE(requests[before].HasHeader("Proxy-Authorization"));
        if (c.requests == 2) {
            EXPECT_EQ(requests[before + 1].Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOndyb25n");
        }
        EXPECT_EQ(fresh.GetResponseStatus(), 407u);
        EXPECT_NE(fresh.GetResponseHeaders().find("Proxy-Authenticate: Basic"), std::string::npos);
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(DownloadProxyTest, EnvironmentProxyIsUsedUnlessBypassed) {
    ScopedEnv httpProxy("http_proxy", proxy.Url(""));
    download.SetProxyCredentials("proxyuser", "proxypass");

    ASSERT_EQ(download.Download(kBehindProxy, local, error, nullptr), 1) << error;
    EXPECT_EQ(proxy.RequestCount(), 2u);

    fs::remove(local);
    ScopedEnv noProxyList("no_proxy", "127.0.0.1");
    ASSERT_EQ(download.Download(origin.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_EQ(origin.RequestCount(), 1u);
    EXPECT_EQ(proxy.RequestCount(), 2u);
    EXPECT_TRUE(SameBytes(ReadFileBytes(local), content));
}

TEST_F(DownloadProxyTest, NamedProxyOverridesTheEnvironment) {
    // The environment names a port where nobody listens.
    std::string dead;
    {
        FaultServer gone;
        dead = gone.Url("");
    }
    ScopedEnv httpProxy("http_proxy", dead);
    download.SetProxy(proxy.Url(""));
    download.SetProxyCredentials("proxyuser", "proxypass");

    ASSERT_EQ(download.Download(kBehindProxy, local, error, nullptr), 1) << error;
    EXPECT_EQ(proxy.RequestCount(), 2u);
}

TEST_F(DownloadProxyTest, NamedProxyBypassList) {
    download.SetProxy(proxy.Url(""), "<local>; example.invalid;127.0.0.1");

    ASSERT_EQ(download.Download(origin.Url("/file.bin"), local, error, nullptr), 1) << error;
    EXPECT_EQ(origin.RequestCount(), 1u);
    EXPECT_EQ(proxy.RequestCount(), 0u);
}

}  // namespace
}  // namespace wendra::test
