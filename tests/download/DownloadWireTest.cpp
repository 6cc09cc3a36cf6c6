// What goes over the wire, byte for byte, and answers a library server would not send.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadTestKit.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;

// Splits a raw request head into its lines without the CRLF and stops at the blank line that ends
// the headers, or when no CRLF is left. For example, "GET / HTTP/1.1\r\nHost: h\r\n\r\nbody" gives
// {"GET / HTTP/1.1", "Host: h"}, so any body after the blank line is never looked at.
std::vector<std::string> Lines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (std::size_t end = head.find("\r\n"); end != std::string::npos && end != pos;
         end = head.find("\r\n", pos)) {
        lines.push_back(head.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Serves "0123456789" with ranges.
std::string Answer(const std::string& head) {
    const std::string body = "0123456789";
    // The search is case-sensitive, so a range is served only when the client writes the header
    // name in lower case, as the tests below expect it to.
    const std::size_t range = head.find("range: bytes=");
    if (range == std::string::npos) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + body;
    }
    // The offset 13 is the length of "range: bytes=", and stoul stops at the '-'. For "range:
    // bytes=4-9" this gives first = 4, which yields "Content-Range: bytes 4-9/10", a
    // Content-Length of 6 and the body "456789".
    const std::size_t first = std::stoul(head.substr(range + 13));
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
           "-9/10\r\nContent-Length: " + std::to_string(10 - first) + "\r\nConnection: close\r\n\r\n" +
           body.substr(first);
}

class DownloadWireTest : public ::testing::Test {
protected:
    dl::NoProxyEnvironment noProxy;
    TempDir dir{"wendra-wire"};
    fs::path local = dir / "file.tmp";
    std::string error;
};

// The local file already holds four bytes, yet the first request carries no range. The second
// request asks for bytes=4-9, from the local length up to size 10 minus 1, and that size can only
// have come from the first answer's Content-Length.
TEST_F(DownloadWireTest, RequestCarriesExactlyAcceptUserAgentAndRangeInThisOrder) {
    RawHttpServer server(Answer);
    WriteFileBytes(local, "0123");
    CDownloadFile download;
    download.SetAgent("Wendra");

    // Download returns 1 on success; the streamed error text shows the reason when it does not.
    ASSERT_EQ(download.Download(server.Url("/dir/update.zip?x=1"), local, error, nullptr), 1) << error;
    EXPECT_EQ(ReadFileBytes(local), "0123456789");

    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    // Whole vectors are compared, so an extra header, a missing one or a different order fails the
    // test, and so does a header name in another case.
    EXPECT_EQ(Lines(heads[0]), (std::vector<std::string>{"GET /dir/update.zip?x=1 HTTP/1.1", host,
                                                         "accept: text/*", "user-agent: Wendra"}));
    EXPECT_EQ(Lines(heads[1]),
              (std::vector<std::string>{"GET /dir/update.zip?x=1 HTTP/1.1", host, "accept: text/*",
                                        "user-agent: Wendra", "range: bytes=4-9"}));
}

TEST_F(DownloadWireTest, ObjectGoesOutAsGivenWithoutTheAddressCredentials) {
    RawHttpServer server(Answer);
    CDownloadFile download;
    std::string url = server.Url("/x/../file.bin#part");
    url.insert(7, "user:secret@");

    ASSERT_EQ(download.Download(url, local, error, nullptr), 1) << error;
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    // The dot segments are sent as written and the fragment "#part" is cut off.
    EXPECT_EQ(Lines(heads[0]).front(), "GET /x/../file.bin HTTP/1.1");
    // Searching for "uthorization" matches both "Authorization" and "authorization" with one
    // search.
    EXPECT_EQ(heads[0].find("uthorization"), std::string::npos) << heads[0];
}

TEST_F(DownloadWireTest, AcceptTypeFollowsTheFileNameAndAnEmptyAgentIsLeftOut) {
    RawHttpServer server(Answer);
    CDownloadFile download;
    download.SetAgent("");

    ASSERT_EQ(download.Download(server.Url("/file.ZIP"), local, error, nullptr), 1) << error;
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    // The upper-case ".ZIP" still maps to application/zip, so the extension is matched without
    // regard to case.
    EXPECT_EQ(Lines(heads[0]).back(), "accept: application/zip");
    // With an empty agent only the request line, Host and accept remain.
    EXPECT_EQ(Lines(heads[0]).size(), 3u);
}

TEST_F(DownloadWireTest, BodyShorterThanItsContentLengthIs211AndKeepsTheBytes) {
    RawHttpServer server([](const std::string&) {
        // The answer declares 100 bytes but sends 60, and it has no Connection: close.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + std::string(60, 'a');
    });
    CDownloadFile download;

    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 211);
    // The 60 bytes that did arrive stay in the local file.
    EXPECT_EQ(ReadFileBytes(local), std::string(60, 'a'));
}

TEST_F(DownloadWireTest, ResumeAnsweredWithoutBodyIsNotTheRange) {
    RawHttpServer server([](const std::string& head) {
        if (head.find("range:") == std::string::npos) {
            return std::string(
                "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
        }
        return std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    WriteFileBytes(local, "0123");
    CDownloadFile download;

    // The range request is answered 204 instead of 206, so the run ends with this code and the
    // four bytes already on disk are left as they were.
    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr),
              CDownloadFile::kResultRangeIgnored);
    EXPECT_EQ(ReadFileBytes(local), "0123");
    EXPECT_EQ(download.GetLastHttpStatus(), 204u);
}

TEST_F(DownloadWireTest, AnswersThatAreNotHttp) {
    struct Case {
        const char* name;
        std::string answer;
        int code;
    };
    const std::vector<Case> cases = {
        {"garbage", "hello there\r\n\r\n", 223},
        {"nothing", "", 223},
        {"status without digits", "HTTP/1.1 abc OK\r\nContent-Length: 1\r\n\r\nx", 223},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server lives only for this iteration, and the lambda reads the current case through
        // its reference capture.
        RawHttpServer server([&](const std::string&) { return c.answer; });
        CDownloadFile download;
        EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), c.code);
        // rfind with position 0 can only match at the start, so this checks that the error text
        // begins with "{".
        EXPECT_EQ(error.rfind("{", 0), 0u) << error;
        // An answer that is not HTTP leaves no local file behind.
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(DownloadWireTest, OversizedHeaderBlockIsRefused) {
    RawHttpServer server([](const std::string&) {
        std::string answer = "HTTP/1.1 200 OK\r\n";
        // Each filler line is 104 to 107 bytes long, so the 4000 lines come to roughly 420000
        // bytes, well over the 262144 bytes (256 KiB) checked below.
        for (int i = 0; i < 4000; ++i)
            answer += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'f') + "\r\n";
        return answer + "Content-Length: 1\r\n\r\nx";
    });
    CDownloadFile download;

    EXPECT_EQ(download.Download(server.Url("/file.bin"), local, error, nullptr), 223);
    // Whatever part of the headers is kept stays within 256 KiB.
    EXPECT_LE(download.GetResponseHeaders().size(), 256u * 1024u);
    EXPECT_FALSE(fs::exists(local));
}

}  // namespace
}  // namespace wendra::test
