// The small rules of the downloader: header text, ranges, accept types, redirect test, texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadTestKit.h"
#include "download/DownloadText.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// Each case starts from the block in `before`, sets one header and expects `after`. The name is
// trimmed and lowercased, a new name is appended after a CRLF, and an existing line with that name
// is overwritten where it stands, so the lines after it keep their order.
TEST(DownloadHelpers, SetHeaderKeepsOneLinePerName) {
    struct Case {
        std::string before;
        std::string name;
        std::string value;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"", "accept", "text/*", "accept: text/*"},
        {"accept: text/*", " User-Agent ", "Wendra", "accept: text/*\r\nuser-agent: Wendra"},
        {"accept: text/*\r\nuser-agent: Wendra", "range", "bytes=0-9",
         "accept: text/*\r\nuser-agent: Wendra\r\nrange: bytes=0-9"},
        // Replaced in place, the lines after it stay.
        {"accept: text/*\r\nrange: bytes=0-9\r\nuser-agent: Wendra", "Range", "bytes=10-19",
         "accept: text/*\r\nrange: bytes=10-19\r\nuser-agent: Wendra"},
        {"accept: text/*\r\nuser-agent: Wendra\r\nrange: bytes=0-9", "range", "bytes=10-19",
         "accept: text/*\r\nuser-agent: Wendra\r\nrange: bytes=10-19"},
        // A name inside another line's value is not that header.
        {"user-agent: my range: thing", "range", "bytes=1-2",
         "user-agent: my range: thing\r\nrange: bytes=1-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " + " + c.name);
        // SetHeader edits the string in place, so each case works on its own copy of `before`.
        std::string headers = c.before;
        EXPECT_TRUE(CDownloadFile::SetHeader(headers, c.name, c.value));
        EXPECT_EQ(headers, c.after);
    }
    // A name that is blank after trimming is refused, and the block is left exactly as it was.
    std::string headers = "accept: x";
    EXPECT_FALSE(CDownloadFile::SetHeader(headers, "  ", "value"));
    EXPECT_EQ(headers, "accept: x");
}

// FormatRange writes "bytes=first-last" only when first <= last. For 10 and 9 it returns false and
// leaves the old text. The last pair shows that values near the top of the 64-bit range are
// printed in full, with no wrap and no sign.
TEST(DownloadHelpers, FormatRange) {
    std::string text = "unchanged";
    EXPECT_FALSE(CDownloadFile::FormatRange(text, 10, 9));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(CDownloadFile::FormatRange(text, 0, 0));
    EXPECT_EQ(text, "bytes=0-0");
    EXPECT_TRUE(CDownloadFile::FormatRange(text, 20971520, 18446744073709551614ull));
    EXPECT_EQ(text, "bytes=20971520-18446744073709551614");
}

// Each case expects the inclusive range from position to min(position + chunk, total) - 1. For
// example, 12000000 with a 10485760 chunk gives 12000000 + 10485760 - 1 = 22485759. At 20971520
// the chunk would pass the 26214400 total, so the last byte is clipped to 26214399.
TEST(DownloadHelpers, NextRange) {
    const CDownloadFile download;
    struct Case {
        std::uint64_t position, total, chunk;
        bool ok;
        std::uint64_t first, last;
    };
    const std::uint64_t kMiB10 = 10485760;
    for (const Case c :
         {Case{0, 26214400, kMiB10, true, 0, 10485759},
          Case{10485760, 26214400, kMiB10, true, 10485760, 20971519},
          Case{20971520, 26214400, kMiB10, true, 20971520, 26214399},
          Case{12000000, 26214400, kMiB10, true, 12000000, 22485759},
          Case{22485760, 26214400, kMiB10, true, 22485760, 26214399}, Case{0, 100, 100, true, 0, 99},
          Case{99, 100, 1000, true, 99, 99}, Case{101, 100, 10, false, 7, 7}}) {
        SCOPED_TRACE(c.position);
        // Both outputs start at 7 so the failing case, position 101 past a total of 100, can show
        // they are left untouched when NextRange returns false.
        std::uint64_t first = 7;
        std::uint64_t last = 7;
        EXPECT_EQ(download.NextRange(c.position, c.total, c.chunk, first, last), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(DownloadHelpers, AcceptTypeByTheUrlsEnding) {
    const CDownloadFile download;
    struct Case {
        const char* url;
        const char* accept;
    };
    for (const Case c :
         {Case{"http://h/a.exe", "application/octet-stream"},
          Case{"http://h/a.BIN", "application/octet-stream"}, Case{"http://h/a.zip", "application/zip"},
          Case{"http://h/a.jpg", "image/jpeg"}, Case{"http://h/a.JPEG", "image/jpeg"},
          Case{"http://h/a.mp3", "image/mpeg"}, Case{"http://h/a.mpg", "image/mpeg"},
          Case{"http://h/a.mpeg", "image/mpeg"}, Case{"http://h/a.pdf", "application/pdf"},
          Case{"http://h/a.txt", "text/*"}, Case{"http://h/a.7z", "text/*"},
          Case{"http://h/a.zip?x", "text/*"}, Case{".ex", "text/*"}, Case{"", "text/*"}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(download.GetAcceptType(c.url), c.accept);
    }
}

// IsHttpsUpgradeRedirect depends on the object's last HTTP status as well as on its arguments, so
// the same arguments are refused before any redirect and accepted after one.
TEST(DownloadHelpers, HttpsUpgradeRedirectOnlyAfterARealRedirect) {
    dl::NoProxyEnvironment noProxy;
    FaultServer server;
    TempDir dir;
    CDownloadFile download;
    const std::string original = "http://files.example/dir/update.bin";
    // Before any redirect status (lastHttpStatus is 200) nothing is an upgrade.
    EXPECT_FALSE(download.IsHttpsUpgradeRedirect(302, original, "https://files.example/dir/update.bin"));

    // The fault server answers /r with a 307 and a bare Location. Download is expected to end with
    // 302, leaving a redirect as the object's last status, which the cases below depend on.
    server.ServeStatus("/r", 307, {{"Location", "x"}});
    std::string error;
    ASSERT_EQ(download.Download(server.Url("/r"), dir / "f", error, nullptr), 302);
    struct Case {
        int code;
        std::string target;
        bool upgrade;
    };
    // Only the first two cases pass. The host and path match even with different case, and only
    // the scheme changes from http to https. Codes 0 and 403 are not redirects, and every other
    // target differs by more than the scheme: plain http, another file, another host, an explicit
    // port, a relative path or nothing at all.
    const std::vector<Case> cases = {
        {302, "https://files.example/dir/update.bin", true},
        {302, "HTTPS://FILES.EXAMPLE/dir/UPDATE.bin", true},
        {0, "https://files.example/dir/update.bin", false},
        {403, "https://files.example/dir/update.bin", false},
        {302, "http://files.example/dir/update.bin", false},
        {302, "https://files.example/dir/other.bin", false},
        {302, "https://other.example/dir/update.bin", false},
        {302, "https://files.example:8443/dir/update.bin", false},
        {302, "/dir/update.bin", false},
        {302, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(download.IsHttpsUpgradeRedirect(c.code, original, c.target), c.upgrade);
    }
    // From https to http is never an upgrade.
    EXPECT_FALSE(download.IsHttpsUpgradeRedirect(302, "https://files.example/a", "http://files.example/a"));
}

// The system error text puts the errno in parentheses before the system message. The client error
// text puts its code in braces and drops the trailing CRLF. The status text is "HTTP " followed by
// the number.
TEST(DownloadHelpers, ErrorTexts) {
    const CDownloadFile download;
    std::string text;
    EXPECT_TRUE(download.FormatSystemError(ENOENT, text));
    EXPECT_EQ(text, "(2) No such file or directory");
    EXPECT_EQ(FormatClientError(28, "Timeout was reached\r\n"), "{28} Timeout was reached");
    EXPECT_EQ(FormatHttpStatus(500), "HTTP 500");
}

// Accepted forms are "bytes first-last/total", with the unit in any case and extra spaces allowed,
// and "*" for an unknown total, which gives nullopt. Refused are last below first, last at or past
// the total, a missing range, another unit and a negative first.
TEST(DownloadHelpers, ContentRange) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t first, last;
        std::optional<std::uint64_t> total;
    };
    for (const Case& c :
         {Case{"bytes 0-9/10", true, 0, 9, 10}, Case{"bytes 5-9/*", true, 5, 9, std::nullopt},
          Case{" Bytes  100-199/1000 ", true, 100, 199, 1000}, Case{"bytes 9-5/10", false, 0, 0, {}},
          Case{"bytes 0-10/10", false, 0, 0, {}}, Case{"bytes */10", false, 0, 0, {}},
          Case{"items 0-1/2", false, 0, 0, {}}, Case{"bytes -1-2/3", false, 0, 0, {}}}) {
        SCOPED_TRACE(c.text);
        const auto range = ParseContentRange(c.text);
        // ASSERT ends the case on a wrong verdict, so the fields of an empty optional are never
        // read.
        ASSERT_EQ(range.has_value(), c.ok);
        if (!range) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

// Entries split by semicolons, spaces or commas become one comma-separated list, and the "<local>"
// entry is dropped, so a list holding only "<local>" becomes empty.
TEST(DownloadHelpers, ProxyBypassListForLibcurl) {
    EXPECT_EQ(ProxyBypassList(""), "");
    EXPECT_EQ(ProxyBypassList("<local>"), "");
    EXPECT_EQ(ProxyBypassList("a.example;b.example <local>, 10.0.0.1"), "a.example,b.example,10.0.0.1");
}

}  // namespace
}  // namespace wendra::test
