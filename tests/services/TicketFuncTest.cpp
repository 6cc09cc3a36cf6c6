// The services' HTTP client on the wire: the one retry after 401/407, the headers it sends, the
// bodies it reads and the codes of every failure.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "download/DownloadTestKit.h"
#include "services/TicketFunc.h"
#include "support/FaultServer.h"
#include "support/LoopbackPort.h"
#include "support/NginxServer.h"
#include "support/ScopedEnv.h"
#include "support/SquidServer.h"
#include "support/TempDir.h"
#include "support/TinyproxyServer.h"
#include "util/Base64Coder.h"
#include "util/CancelToken.h"

namespace wendra::test {
namespace {

using Names = std::vector<std::string>;

// Expected Basic header for "user:password"; the raw bytes are base64-encoded, so non-ASCII bytes
// and further colons pass as given.
std::string BasicOf(const std::string& pair) {
    return "Basic " + Base64Encode({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
}

// Requests to this host go to the proxy of the environment; it is never resolved.
const std::string kBehindProxy = "http://service.wendra.invalid/svc";

// Each test gets its own FaultServer. Record and LastBody take the mutex because request handlers
// run on server threads while the test body reads.
class TicketFuncTest : public ::testing::Test {
protected:
    // A text request with the credential pairs the retry tests use.
    int Text(const std::string& url, std::string& text, const std::string& verb = "POST",
             const std::string& headers = "") {
        // The first user and password pair stays empty, so the first request never carries
        // Authorization. The proxy pair and the server pair come into play only on the retry that
        // follows a challenge.
        return SendServiceRequest(url, text, {}, {}, "", "", "proxyuser", "proxypass", "serveruser",
                                  "serverpass", headers, verb);
    }

    // The body of the last request the server read.
    std::string LastBody() {
        std::lock_guard lock(mutex);
        return lastBody;
    }
    void Record(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        lastBody = request.body;
    }

    dl::NoProxyEnvironment noProxy;
    FaultServer server;
    std::mutex mutex;
    std::string lastBody;
};

// --- one retry with credentials ---

struct RetryCase {
    const char* name;
    // Requests past the end of the table are answered with 500.
    std::vector<int> statuses;  // the answer to the n-th request
    int result;
    const char* secondAuthorization;       // expected on the second request ("" = none)
    const char* secondProxyAuthorization;  // likewise
};

class RetryTest : public TicketFuncTest, public ::testing::WithParamInterface<RetryCase> {};

// The server plays the proxy of the environment, so that both kinds of credentials reach it.
TEST_P(RetryTest, FirstChallengeDecidesTheOneRetry) {
    const RetryCase& c = GetParam();
    ScopedEnv proxy("http_proxy", server.Url(""));
    server.On("*", [this, &c](const httplib::Request&, httplib::Response& response) {
        // RequestCount already includes the request being answered, so n counts from 0.
        const std::size_t n = server.RequestCount() - 1;
        const int status = n < c.statuses.size() ? c.statuses[n] : 500;
        response.status = status;
        if (status == 401) response.set_header("WWW-Authenticate", "Basic realm=\"svc\"");
        if (status == 407) response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        response.set_content(status == 200 ? "<answer/>" : "challenge", "text/plain");
    });

    std::string text = "<request/>";
    EXPECT_EQ(Text(kBehindProxy, text), c.result);
    // On success the text becomes the answer; on any failure it is emptied.
    EXPECT_EQ(text, c.result == 0 ? "<answer/>" : "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u) << "one retry, never a third attempt";
    EXPECT_EQ(requests[0].target, kBehindProxy);
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
    // The first challenge decides which single pair the retry carries: after 401 only
    // Authorization from the server pair, after 407 only Proxy-Authorization from the proxy pair.
    // The result is then the second status, or 0 after a 200.
    EXPECT_EQ(requests[1].Header("Authorization"), c.secondAuthorization);
    EXPECT_EQ(requests[1].Header("Proxy-Authorization"), c.secondProxyAuthorization);
}

// Defined above the instantiation because the table keeps pointers into these strings, and in one
// translation unit they are initialized in the order they are defined.
const std::string kServerBasic = BasicOf("serveruser:serverpass");
const std::string kProxyBasic = BasicOf("proxyuser:proxypass");

INSTANTIATE_TEST_SUITE_P(
    Table, RetryTest,
    ::testing::Values(RetryCase{"proxy_then_ok", {407, 200}, 0, "", kProxyBasic.c_str()},
                      RetryCase{"proxy_twice", {407, 407}, 407, "", kProxyBasic.c_str()},
                      RetryCase{"server_then_proxy", {401, 407}, 407, kServerBasic.c_str(), ""},
                      RetryCase{"server_then_ok", {401, 200}, 0, kServerBasic.c_str(), ""},
                      RetryCase{"server_twice", {401, 401}, 401, kServerBasic.c_str(), ""},
                      RetryCase{"proxy_then_server", {407, 401}, 401, "", kProxyBasic.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

// The envelope's pair is the internet access data: the proxy gets it after a 407, while a server
// asking with 401 gets nothing, so the proxy password never reaches the ticket service.
TEST_F(TicketFuncTest, EnvelopeGivesItsPairOnlyToTheProxy) {
    struct Case {
        int challenge;
        int result;
        const char* header;
    };
    for (const Case& c : {Case{407, 0, "Proxy-Authorization"}, Case{401, 401, "Authorization"}}) {
        SCOPED_TRACE(c.challenge);
        FaultServer proxy;
        ScopedEnv environment("http_proxy", proxy.Url(""));
        // The first request and every request lacking c.header get the challenge; only a request
        // with that header gets 200.
        proxy.On("*", [&proxy, &c](const httplib::Request& request, httplib::Response& response) {
            const bool answered = request.has_header(c.header);
            response.status = proxy.RequestCount() == 1 || !answered ? c.challenge : 200;
            if (c.challenge == 401) response.set_header("WWW-Authenticate", "Basic realm=\"svc\"");
            if (c.challenge == 407) response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            response.set_content("12345678", "application/octet-stream");
        });
        CTicketFunc func;
        // The first 16 bytes of the work buffer are posted. On success length receives the
        // answer's size, 8 here.
        func.WorkBuffer().assign(16, 0x41);
        std::size_t length = 0;
        // The pair given to PostEnvelope is answered only to a proxy challenge. After a 401 it is
        // withheld, so the retry lacks Authorization and gets 401 again.
        ASSERT_EQ(func.PostEnvelope(kBehindProxy + "?key=1&iv=00", 16, "pu", "pp", length), c.result);
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 2u);
        if (c.challenge == 407) {
            EXPECT_EQ(length, 8u);
            EXPECT_EQ(requests[1].Header("Proxy-Authorization"), BasicOf("pu:pp"));
        }
        for (const auto& request : requests) {
            EXPECT_FALSE(request.HasHeader("Authorization"));
            EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
            EXPECT_EQ(request.method, "POST");
        }
    }
}

// Without internet access data the retry carries no empty pair: a real proxy refuses that as
// wrong data (tinyproxy with 401), while a second 407 tells the caller that data is missing.
TEST_F(TicketFuncTest, ProxyRetryWithoutAccessDataCarriesNoCredentials) {
    // One text request and one envelope, each a challenge and a retry, make 4 requests. None of
    // them carries Proxy-Authorization, because both calls have empty access data.
    ScopedEnv proxy("http_proxy", server.Url(""));
    server.ServeStatus("*", 407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    std::string text = "<request/>";
    EXPECT_EQ(SendServiceRequest(kBehindProxy, text, {}, {}, "", "", "", "", "", "", "", "POST"), 407);
    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 0;
    EXPECT_EQ(func.PostEnvelope(kBehindProxy + "?key=1&iv=00", 8, "", "", length), 407);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
}

// For https the proxy answers the tunnel request; the retry carries the proxy's credentials.
TEST_F(TicketFuncTest, RefusedTunnelIsAProxyChallenge) {
    // With https_proxy set, both attempts are CONNECT requests for the tunnel. The proxy pair goes
    // on the second one only, and the second 407 is the result.
    ScopedEnv proxy("https_proxy", server.Url(""));
    server.On("*", [](const httplib::Request&, httplib::Response& response) {
        response.status = 407;
        response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
    });
    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 0;
    EXPECT_EQ(func.PostEnvelope("https://service.wendra.invalid/ticket?key=1&iv=00", 8, "pu", "pp", length),
              407);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(requests[1].method, "CONNECT");
    EXPECT_EQ(requests[1].Header("Proxy-Authorization"), BasicOf("pu:pp"));
}

// --- what comes back ---

TEST_F(TicketFuncTest, ErrorPageIsAnAnswerOfTheTextRequestAndAResultOfTheEnvelope) {
    const std::string page = "<html><body><h1>Internal error</h1></body></html>";
    server.On("/svc", [&page](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content(page, "text/html");
    });
    std::string text = "<request/>";
    // For the text request a 500 with a body is an answer: the result is 0 and the text is the
    // error page.
    EXPECT_EQ(Text(server.Url("/svc"), text), 0);
    EXPECT_EQ(text, page);

    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 99;
    // The envelope returns the HTTP status and leaves length at its earlier value, 99.
    EXPECT_EQ(func.PostEnvelope(server.Url("/svc"), 8, "", "", length), 500);
    EXPECT_EQ(length, 99u);
}

TEST_F(TicketFuncTest, EmptyAnswerIs1001) {
    server.On("/svc", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    std::string text = "<request/>";
    // A 200 with no body returns kEmptyAnswer and clears the text.
    EXPECT_EQ(Text(server.Url("/svc"), text), CTicketFunc::kEmptyAnswer);
    EXPECT_EQ(text, "");
}

TEST_F(TicketFuncTest, InvalidUtf8OfAnAnswerBecomesReplacementCharacters) {
    server.On("/svc", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string("Gr\xFC\xDF"
                                         "e \xC3\xA4"),
                             "text/plain");
    });
    std::string text;
    EXPECT_EQ(Text(server.Url("/svc"), text, "GET"), 0);
    // The bytes FC and DF do not form UTF-8 and each becomes U+FFFD (EF BF BD); the valid C3 A4 is
    // kept.
    EXPECT_EQ(text,
              "Gr\xEF\xBF\xBD\xEF\xBF\xBD"
              "e \xC3\xA4");
}

// The envelope's answer may be up to 50000 bytes and the text's up to 1 MiB; one byte more gives
// 112.
struct LimitCase {
    bool envelope;
    std::size_t size;
    int result;
};

class LimitTest : public TicketFuncTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, AnswersAreBounded) {
    const LimitCase& c = GetParam();
    const std::string answer(c.size, 'x');
    server.On("/svc", [&answer](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/octet-stream");
    });
    if (c.envelope) {
        CTicketFunc func;
        func.WorkBuffer().assign(8, 0);
        std::size_t length = 0;
        EXPECT_EQ(func.PostEnvelope(server.Url("/svc"), 8, "", "", length), c.result);
        if (c.result == 0) {
            EXPECT_EQ(length, c.size);
            // On success the work buffer is resized to the answer and holds it.
            EXPECT_EQ(func.WorkBuffer().size(), c.size);
        }
    } else {
        std::string text;
        EXPECT_EQ(Text(server.Url("/svc"), text, "GET"), c.result);
        EXPECT_EQ(text.size(), c.result == 0 ? c.size : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LimitTest,
                         ::testing::Values(LimitCase{true, 50000, 0}, LimitCase{true, 50001, 112},
                                           LimitCase{false, 1024 * 1024, 0},
                                           LimitCase{false, 1024 * 1024 + 1, 112}));

// A longer error page still reports its status.
TEST_F(TicketFuncTest, EnvelopeStatusWinsOverTheBound) {
    server.On("/svc", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_content(std::string(60000, 'e'), "text/html");
    });
    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 0;
    // 60000 bytes exceed the envelope's bound, yet the result is the 503, not 112.
    EXPECT_EQ(func.PostEnvelope(server.Url("/svc"), 8, "", "", length), 503);
}

// A redirect is followed only within its origin: the request with the password never goes to
// another host, port or scheme.
struct RedirectCase {
    const char* name;
    int status;
    int result;
    bool elsewhere;      // Location on the other server (another origin), else another path here
    const char* scheme;  // of the other origin: "http" or "https"
};

// Lets googletest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const RedirectCase& c, std::ostream* out) {
    *out << c.name;
}

class RedirectTest : public TicketFuncTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, OnlyWithinTheOrigin) {
    const RedirectCase& c = GetParam();
    FaultServer other;
    // Any request reaching the other origin would get <stolen/>; the checks below demand it gets
    // none.
    other.On("*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<stolen/>", "text/xml");
    });
    server.On("/new", [this](const httplib::Request& request, httplib::Response& response) {
        Record(request);
        response.set_content("<moved/>", "text/xml");
    });
    const std::string location =
        c.elsewhere ? std::string(c.scheme) + "://127.0.0.1:" + std::to_string(other.Port()) + "/new"
                    : "/new";
    server.On("/old", [&c, &location](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_header("Location", location);
    });

    std::string text = "<request password=\"secret\"/>";
    EXPECT_EQ(SendServiceRequest(server.Url("/old"), text, {}, {}, "", "", "", "", "user", "secret",
                                 "Content-Type: text/xml\r\n", "POST"),
              c.result);
    if (c.elsewhere) {
        // A refused redirect returns kRedirectRefused, and the Location it refused becomes the
        // text.
        EXPECT_EQ(text, location) << "the refused address is the diagnostic text";
        EXPECT_EQ(other.RequestCount(), 0u);
        // Nothing is fetched from /new either.
        EXPECT_EQ(server.RequestCount("/new"), 0u);
    } else {
        EXPECT_EQ(text, "<moved/>");
        EXPECT_EQ(server.RequestCount("/new"), 1u);
        // 307 and 308 repeat the request, the others fetch the new page.
        const bool repeated = c.status == 307 || c.status == 308;
        EXPECT_EQ(server.Requests().back().method, repeated ? "POST" : "GET");
        EXPECT_EQ(LastBody(), repeated ? "<request password=\"secret\"/>" : "");
    }

    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 0;
    // The envelope result is checked only for the other-origin cases, where it must be refused
    // with nothing sent out.
    const int envelope = func.PostEnvelope(server.Url("/old"), 8, "", "", length);
    if (c.elsewhere) {
        EXPECT_EQ(envelope, CTicketFunc::kRedirectRefused);
        EXPECT_EQ(other.RequestCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectTest,
    ::testing::Values(RedirectCase{"SamePath302", 302, 0, false, ""},
                      RedirectCase{"SamePath307", 307, 0, false, ""},
                      RedirectCase{"SamePath308", 308, 0, false, ""},
                      RedirectCase{"OtherPort301", 301, CTicketFunc::kRedirectRefused, true, "http"},
                      RedirectCase{"OtherPort307", 307, CTicketFunc::kRedirectRefused, true, "http"},
                      RedirectCase{"OtherScheme302", 302, CTicketFunc::kRedirectRefused, true, "https"}),
    [](const auto& info) { return std::string(info.param.name); });

// An https service that redirects to plain http is refused before anything goes out in clear.
TEST(TicketFuncPeerTest, HttpsNeverStepsDownToHttp) {
    // Skips instead of failing where nginx is absent.
    if (NginxServer::Binary().empty())
        GTEST_SKIP() << "nginx is not installed; scripts/install-deps installs it";
    dl::NoProxyEnvironment noProxy;
    TempDir root("wendra-downgrade");
    WriteFileBytes(root / "svc", "<stolen/>");
    NginxServer nginx(root.path(), NginxOptions{.https = true});
    CTicketFunc func;
    // With the CA file, verification passes, so the only cause left for a refusal is the redirect
    // to http.
    func.SetCaFile(nginx.CaFile());
    std::string text = "<request password=\"secret\"/>";
    EXPECT_EQ(
        func.RequestText(nginx.HttpsUrl("downgrade/svc"), text, {}, {}, "", "", "", "", "", "", "", "POST"),
        CTicketFunc::kRedirectRefused);
    // The diagnostic text is the refused plain-http address.
    EXPECT_EQ(func.GetDiagnosticText(), nginx.HttpUrl("svc"));
    EXPECT_EQ(nginx.RequestsFor("/downgrade/svc").size(), 1u);
    // nginx saw the https request once, and within the short wait it saw no request for the plain
    // path.
    EXPECT_TRUE(
        nginx.RequestsFor("/svc", 1, std::chrono::milliseconds(100), std::chrono::milliseconds(300)).empty());
}

TEST_F(TicketFuncTest, RedirectIsFollowed) {
    server.On("/old", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/new");
    });
    server.On("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("moved here", "text/plain");
    });
    std::string text;
    EXPECT_EQ(Text(server.Url("/old"), text, "GET"), 0);
    EXPECT_EQ(text, "moved here");
}

// --- what goes out ---

TEST_F(TicketFuncTest, QueryIsAppendedAsGiven) {
    server.On("/s", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    // No second "?": the test server refuses it, though a URL may carry it.
    const std::string x = "a/b:d@e!$'()*+,;=%2f";
    const std::string y = "T0k/=+%41";
    std::string text;
    // Names and values pair by index and are appended as given, with neither encoding nor
    // decoding.
    EXPECT_EQ(SendServiceRequest(server.Url("/s"), text, {"service", "ticket"}, {x, y}, "", "", "", "", "",
                                 "", "", "GET"),
              0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/s?service=" + x + "&ticket=" + y);
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(TicketFuncTest, Utf16DeclarationGoesOutAsUtf8) {
    server.On("/svc", [this](const httplib::Request& request, httplib::Response& response) {
        Record(request);
        response.set_content("ok", "text/plain");
    });
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a n=\"\xC3\xA4\">Gr\xC3\xBC\xC3\x9F"
        "e</a>";
    EXPECT_EQ(Text(server.Url("/svc"), text, "POST", "Content-Type: text/xml\r\n"), 0);
    // Only the encoding name in the declaration changes; the UTF-8 bytes after it go out as they
    // were.
    EXPECT_EQ(LastBody(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\xC3\xA4\">Gr\xC3\xBC\xC3\x9F"
              "e</a>");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the Content-Type the caller named is added; no Expect and no Accept header go out.
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml");
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
    EXPECT_FALSE(requests[0].HasHeader("Accept")) << "only what the caller names";
}

struct DeclarationCase {
    const char* in;
    // true writes UTF-8 and false writes UTF-16 into the declaration, replacing or inserting the
    // encoding.
    bool toUtf8;
    const char* out;
};

class DeclarationTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationTest, Table) {
    std::string text = GetParam().in;
    CTicketFunc::SetEncodingDeclaration(text, GetParam().toUtf8);
    EXPECT_EQ(text, GetParam().out);
}

// A lowercase utf-16 comes out as UTF-8 in upper case. The word encoding after the declaration is
// not touched. A declaration after a UTF-8 byte order mark is still rewritten. Empty or truncated
// text is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, DeclarationTest,
    ::testing::Values(DeclarationCase{"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      // Another encoding is left as named.
                      DeclarationCase{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"},
                      // Inserted, with the blank that keeps the declaration well-formed.
                      DeclarationCase{"<?xml version=\"1.0\"?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\" ?><a/>", true,
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\"?><encoding/>", true,
                                      "<?xml version=\"1.0\"?><encoding/>"},
                      // Only a declaration at the start is a declaration.
                      DeclarationCase{"<a>encoding=\"UTF-16\" ?></a>", true, "<a>encoding=\"UTF-16\" ?></a>"},
                      DeclarationCase{"<a>why?></a>", true, "<a>why?></a>"}, DeclarationCase{"", true, ""},
                      DeclarationCase{"<?xml version=\"1.0\"", true, "<?xml version=\"1.0\""},
                      DeclarationCase{"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true,
                                      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", false,
                                      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
                      DeclarationCase{"<?xml version=\"1.0\"?><a/>", false,
                                      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"}));

struct AcceptCase {
    const char* url;
    const char* header;
};

class AcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptTest, Table) {
    // The header comes from the URL alone, with no request sent.
    EXPECT_EQ(CTicketFunc::AcceptHeaderForUrl(GetParam().url), GetParam().header);
}

// Both header lines, each ended by CRLF, are what AcceptHeaderForUrl returns.
constexpr const char* kZip = "Accept: application/zip\r\nUser-Agent: TFunc\r\n";
constexpr const char* kText = "Accept: text/*\r\nUser-Agent: TFunc\r\n";

// In this table .mp3 and .mpg map to image/mpeg, and extensions match only in lower case. A
// lowercase prs, as a path part or a whole name, gives the zip header; upper case gives the text
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptTest,
    ::testing::Values(
        AcceptCase{"http://h/f.exe", "Accept: application/octet-stream\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.bin", "Accept: application/octet-stream\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.zip", kZip},
        AcceptCase{"http://h/f.jpg", "Accept: image/jpeg\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.jpeg", "Accept: image/jpeg\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.mp3", "Accept: image/mpeg\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.mpg", "Accept: image/mpeg\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.mpeg", "Accept: image/mpeg\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.pdf", "Accept: application/pdf\r\nUser-Agent: TFunc\r\n"},
        AcceptCase{"http://h/f.txt", kText}, AcceptCase{"http://h/f.log", kText},
        AcceptCase{"http://h/f.ini", kText}, AcceptCase{"http://h/f.inf", kText},
        AcceptCase{"http://h/f.ZIP", kText},  // compared with regard to case
        AcceptCase{"http://h/prs/get", kZip}, AcceptCase{"http://h/PRS/get", kText},
        AcceptCase{"prsfile", kZip}, AcceptCase{"http://h/service", kText}, AcceptCase{"", kText}));

// With no caller headers, the Accept and User-Agent pair for the URL goes out. Any caller header
// replaces both.
TEST_F(TicketFuncTest, AcceptHeaderGoesOutWhenTheCallerNamesNone) {
    server.On("*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    std::string text;
    EXPECT_EQ(Text(server.Url("/pkg.zip"), text, "GET"), 0);
    EXPECT_EQ(Text(server.Url("/svc"), text, "GET", "Accept: application/xml\r\n"), 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Accept"), "application/zip");
    EXPECT_EQ(requests[0].Header("User-Agent"), "TFunc");
    EXPECT_EQ(requests[1].Header("Accept"), "application/xml");
    EXPECT_FALSE(requests[1].HasHeader("User-Agent"));
}

// Authorization goes out only when both user and password are non-empty; one empty part drops the
// header.
TEST_F(TicketFuncTest, BasicHeaderOnlyWithBothParts) {
    server.On("/svc", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    struct Case {
        const char* user;
        const char* password;
        std::string header;
    };
    for (const Case& c : {Case{"anna", "p\xC3\xA4ss:w", BasicOf("anna:p\xC3\xA4ss:w")}, Case{"anna", "", ""},
                          Case{"", "secret", ""}}) {
        std::string text;
        EXPECT_EQ(SendServiceRequest(server.Url("/svc"), text, {}, {}, c.user, c.password, "", "", "", "", "",
                                     "GET"),
                  0);
        EXPECT_EQ(server.Requests().back().Header("Authorization"), c.header);
    }
}

// --- failures of the send ---

TEST_F(TicketFuncTest, FailuresOfTheSendHaveCodesOfTheirOwn) {
    // Taken free and left unbound, so the connection is refused.
    const std::uint16_t closed = PickFreeLoopbackPort();
    server.On("/stall", [this](const httplib::Request&, httplib::Response& response) {
        server.Pause(std::chrono::milliseconds(4000));
        response.set_content("late", "text/plain");
    });
    FaultServer::FileBehaviour cut;
    // The 100000-byte file is cut after 1000 bytes, which gives 112 like an oversized answer.
    cut.cutAfterBytes = 1000;
    server.ServeFile("/cut", std::string(100000, 'c'), cut);
    struct Case {
        std::string url;
        int result;
        std::string reason;  // part of the transport's own words; empty: none given
    };
    // Each failure has its own code. A name that cannot be resolved, a closed port, a time-out, a
    // cut body and TLS spoken to a plain server differ, and the transport's own words land in the
    // diagnostic text.
    for (const Case& c :
         {Case{"http://wendra-test.invalid/svc", 607, "wendra-test.invalid"},
          Case{"http://127.0.0.1:" + std::to_string(closed) + "/svc", 629, "port " + std::to_string(closed)},
          Case{server.Url("/stall"), 602, "imed out"}, Case{server.Url("/cut"), 112, "bytes remaining"},
          // TLS spoken to a plain server.
          Case{"https://127.0.0.1:" + std::to_string(server.Port()) + "/svc", 735, "SSL"}}) {
        SCOPED_TRACE(c.url);
        CTicketFunc func;
        // With these time-outs the 4-second stall of /stall ends as 602 before the server answers.
        func.SetTimeouts(5, 60, 1);
        std::string text = "<request/>";
        EXPECT_EQ(func.RequestText(c.url, text, {}, {}, "", "", "", "", "", "", "", "GET"), c.result);
        if (c.reason.empty())
            EXPECT_EQ(func.GetDiagnosticText(), "");
        else
            EXPECT_NE(func.GetDiagnosticText().find(c.reason), std::string::npos) << func.GetDiagnosticText();
    }
}

// --- cancel ---

struct CancelCase {
    const char* name;
    bool drip;  // 2 bytes every half second, else no byte at all
    bool envelope;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

class CancelTest : public TicketFuncTest, public ::testing::WithParamInterface<CancelCase> {};

// A cancel from another thread ends a stalled or dripping request within about a second, long
// before any time-out of the exchange would.
TEST_P(CancelTest, EndsTheRequestWithinASecond) {
    const CancelCase& c = GetParam();
    // Stalled: no byte for 10 seconds. Dripping: ".." every half second, up to 120 times.
    server.On("/svc", [this, &c](const httplib::Request&, httplib::Response& response) {
        if (!c.drip) {
            server.Pause(std::chrono::seconds(10));
            response.set_content("late", "text/plain");
            return;
        }
        response.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
            // The loop also ends when Pause returns false, and a failed write (the client gone)
            // ends the provider.
            for (int i = 0; i < 120 && server.Pause(std::chrono::milliseconds(500)); ++i) {
                if (!sink.write("..", 2)) return false;
            }
            sink.done();
            return true;
        });
    });
    // The token is shared with the thread that cancels it after 300 ms. The result must come
    // within 1600 ms, well before the 10-second stall or the minute of dripping ends.
    CCancelToken cancel;
    CTicketFunc func;
    func.SetCancel(&cancel);
    func.WorkBuffer().assign(8, 0);
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    std::string text = "<request/>";
    std::size_t length = 0;
    const int result =
        c.envelope ? func.PostEnvelope(server.Url("/svc"), 8, "", "", length)
                   : func.RequestText(server.Url("/svc"), text, {}, {}, "", "", "", "", "", "", "", "POST");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(result, CTicketFunc::kCancelled);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1600));
    // A cancelled token ends the next request before it goes out.
    EXPECT_EQ(
        SendServiceRequest(server.Url("/svc"), text, {}, {}, "", "", "", "", "", "", "", "GET", &cancel),
        CTicketFunc::kCancelled);
    // The cancelled token kept the second request from going out, so the server saw only the
    // first.
    EXPECT_EQ(server.RequestCount("/svc"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelTest,
                         ::testing::Values(CancelCase{"StalledText", false, false},
                                           CancelCase{"StalledEnvelope", false, true},
                                           CancelCase{"DrippingText", true, false},
                                           CancelCase{"DrippingEnvelope", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class SplitTest : public ::testing::TestWithParam<const char*> {};

// The report names the parser's own result (libcurl's code) and what it found.
TEST_P(SplitTest, UnusableUrlGives101WithItsReport) {
    const std::string url = GetParam();
    std::string text = "<request/>";
    EXPECT_EQ(SendServiceRequest(url, text, {}, {}, "", "", "", "", "", "", "", ""), 101);
    // The report ends with the split fields as found, here none, and the URL. Before them stands
    // "Result=" with libcurl's positive code.
    const std::string tail = ", ServiceTyp=-1, ServerName=, Object=, Port=0, URL=" + url;
    ASSERT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::string result = text.substr(0, text.size() - tail.size());
    ASSERT_GT(result.size(), 7u) << text;
    EXPECT_EQ(result.substr(0, 7), "Result=");
    EXPECT_GT(std::stoi(result.substr(7)), 0) << text;

    CTicketFunc func;
    func.WorkBuffer().assign(8, 0);
    std::size_t length = 0;
    // The envelope also gives 101, but leaves its diagnostic text empty.
    EXPECT_EQ(func.PostEnvelope(url, 8, "", "", length), 101);
    EXPECT_EQ(func.GetDiagnosticText(), "");
}

// No scheme, empty, no host, a blank in the path, a scheme without host, and a port beyond 65535.
INSTANTIATE_TEST_SUITE_P(Table, SplitTest,
                         ::testing::Values("no-scheme/svc", "", "http://", "http://host/a b",
                                           "mailto:someone", "http://host:99999/svc"));

// Any scheme but https goes out as plain http.
TEST_F(TicketFuncTest, OtherSchemesAreSentAsHttp) {
    server.On("/svc", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    std::string text;
    // An ftp URL reaches the plain http server and gets its answer.
    EXPECT_EQ(Text("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/svc", text, "GET"), 0);
    EXPECT_EQ(text, "ok");
}

// --- real peers ---

TEST(TicketFuncPeerTest, HttpsIsVerified) {
    if (NginxServer::Binary().empty())
        GTEST_SKIP() << "nginx is not installed; scripts/install-deps installs it";
    dl::NoProxyEnvironment noProxy;
    TempDir root("wendra-svc-https");
    WriteFileBytes(root / "answer.txt", "over tls");
    NginxServer nginx(root.path(), NginxOptions{.https = true});
    {
        CTicketFunc func;
        std::string text;
        // Without a CA file, nginx's certificate fails verification, and the result is 700 plus
        // libcurl's code.
        EXPECT_EQ(
            func.RequestText(nginx.HttpsUrl("answer.txt"), text, {}, {}, "", "", "", "", "", "", "", "GET"),
            700 + CURLE_PEER_FAILED_VERIFICATION);
    }
    CTicketFunc func;
    func.SetCaFile(nginx.CaFile());
    std::string text;
    EXPECT_EQ(func.RequestText(nginx.HttpsUrl("answer.txt"), text, {}, {}, "", "", "", "", "", "", "", "GET"),
              0);
    EXPECT_EQ(text, "over tls");
}

// How many POST requests for `url` the proxy has read.
std::size_t PostsThrough(const TinyproxyServer& proxy, const std::string& url) {
    // Counts each occurrence of the request line in tinyproxy's log; searching again from at + 1
    // keeps each occurrence counted once.
    const std::string log = proxy.Log();
    const std::string line = "): POST " + url + " HTTP/";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

TEST(TicketFuncPeerTest, TinyproxyWithBasicAuthentication) {
    if (TinyproxyServer::Binary().empty())
        GTEST_SKIP() << "tinyproxy is not installed; scripts/install-deps installs it";
    dl::NoProxyEnvironment noProxy;
    FaultServer origin;
    origin.On("/svc", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("answer to " + request.body, "text/plain");
    });
    TinyproxyServer proxy("wendra", "Pr0xy-Pass");
    ScopedEnv environment("http_proxy", proxy.Url());
    struct Case {
        const char* password;
        int result;
        const char* text;
    };
    // tinyproxy 1.11 answers credentials it refuses with 401, not with a second 407.
    for (const Case& c : {Case{"Pr0xy-Pass", 0, "answer to <q/>"}, Case{"wrong", 401, ""}}) {
        SCOPED_TRACE(c.password);
        // The password in the query gives each case its own request line, so the counts of the
        // cases stay apart.
        const std::string url = origin.Url("/svc") + "?case=" + c.password;
        const std::size_t before = PostsThrough(proxy, url);
        std::string text = "<q/>";
        EXPECT_EQ(SendServiceRequest(url, text, {}, {}, "", "", "wendra", c.password, "", "", "", "POST"),
                  c.result);
        EXPECT_EQ(text, c.text);
        // A 407 to the first POST and the retry with credentials make two POSTs through the proxy
        // per case, whatever the password.
        EXPECT_EQ(PostsThrough(proxy, url) - before, 2u) << "one 407, then the request with credentials";
    }
    // Only the right password reached the origin.
    EXPECT_EQ(origin.RequestCount("/svc"), 1u);
}

// squid answers refused credentials with a second 407, which the caller turns into a question for
// the internet access data; the right ones pass for both request forms.
TEST(TicketFuncPeerTest, SquidWithBasicAuthentication) {
    if (SquidServer::Binary().empty())
        GTEST_SKIP() << "squid is not installed; scripts/install-deps installs it";
    dl::NoProxyEnvironment noProxy;
    FaultServer origin;
    origin.On("/svc", [](const httplib::Request& request, httplib::Response& response) {
        // The origin must never see Authorization: the proxy pair goes to the proxy only.
        EXPECT_FALSE(request.has_header("Authorization")) << "the proxy password reached the server";
        response.set_content(request.body.empty() ? "12345678" : "answer to " + request.body, "text/plain");
    });
    SquidServer proxy("wendra", "Pr0xy-Pass");
    ScopedEnv environment("http_proxy", proxy.Url());
    struct Case {
        const char* password;
        int result;
    };
    // A wrong and an empty password both end in a second 407, for the text request and for the
    // envelope.
    for (const Case& c : {Case{"Pr0xy-Pass", 0}, Case{"wrong", 407}, Case{"", 407}}) {
        SCOPED_TRACE(c.password);
        std::string text = "<q/>";
        EXPECT_EQ(SendServiceRequest(origin.Url("/svc"), text, {}, {}, "", "", "wendra", c.password, "", "",
                                     "", "POST"),
                  c.result);
        EXPECT_EQ(text, c.result == 0 ? "answer to <q/>" : "");
        CTicketFunc func;
        func.WorkBuffer().assign(8, 0);
        std::size_t length = 0;
        EXPECT_EQ(func.PostEnvelope(origin.Url("/svc") + "?key=1&iv=00", 8, "wendra", c.password, length),
                  c.result);
    }
    // Only the right password passes, once as text and once as envelope.
    EXPECT_EQ(origin.RequestCount("/svc"), 2u);
}

}  // namespace
}  // namespace wendra::test
