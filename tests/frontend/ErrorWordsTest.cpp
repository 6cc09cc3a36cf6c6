#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "frontend/ErrorWords.h"

namespace wendra::frontend {
namespace {

CErrorContext Context() {
    CErrorContext context;
    context.serviceUrl = "http://127.0.0.1:40123/services/getmyprofile";
    context.downloadUrl = "https://files.example:8443/files/cat-2.bin?x=1";
    context.partialFile = "/home/jo/Downloads/cat-2.bin.tmp";
    context.downloadFolder = "/home/jo/Downloads";
    context.configurationFile = "/etc/wendra/client-config.bin";
    return context;
}

TEST(ErrorWords, SaysWhatFailedAndWhyWithTheCodeInBrackets) {
    const struct {
        int code;
        std::optional<std::string> detail;
        int folderError;
        int configurationError;
        bool resumes;
        std::string words;
    } cases[] = {
        {3100, "211", 0, 0, true,
         "the connection to files.example:8443 was cut before the file was complete (3100); the next run "
         "resumes the download"},
        {3100, "223 \"{7} Failed to connect to files.example port 8443 after 0 ms: Connection refused\"", 0,
         0, false,
         "cannot connect to files.example:8443: Failed to connect to files.example port 8443 after 0 ms: "
         "Connection refused (3100)"},
        {3100, "209 \"(13) Permission denied\"", 0, 0, false,
         "cannot write the download \"/home/jo/Downloads/cat-2.bin.tmp\": Permission denied (3100)"},
        {3100, "246 \"{28} No data for 60001 ms (time-out 60000 ms)\"", 0, 0, false,
         "files.example:8443 stopped answering: No data for 60001 ms (time-out 60000 ms) (3100)"},
        {3100, "0 \"HTTP 503\"", 0, 0, false, "files.example:8443 answered HTTP 503 (3100)"},
        {3100, "\"/home/jo/Downloads\": Permission denied", 0, 0, false,
         "cannot open the download folder \"/home/jo/Downloads\": Permission denied (3100)"},
        {3005, "profile error 1 (629) Failed to connect to 127.0.0.1 port 40123: Connection refused", 0, 0,
         false,
         "cannot reach the login service at 127.0.0.1:40123: Failed to connect to 127.0.0.1 port 40123: "
         "Connection refused (3005)"},
        {3005, "profile error 1 (602) ", 0, 0, false,
         "cannot reach the login service at 127.0.0.1:40123: timed out (3005)"},
        {3018, std::nullopt, ENOTDIR, 0, false,
         "the download folder \"/home/jo/Downloads\" is not a folder (3018)"},
        {3018, std::nullopt, ENOENT, 0, false,
         "the download folder \"/home/jo/Downloads\" does not exist (3018)"},
        {1001, std::nullopt, 0, ENOENT, false,
         "cannot load the configuration \"/etc/wendra/client-config.bin\": No such file or directory (1001)"},
        {1001, std::nullopt, 0, 0, false,
         "cannot load the configuration \"/etc/wendra/client-config.bin\": not a valid configuration (1001)"},
        {3001, "607", 0, 0, false, "the ticket request failed: host not found (3001)"},
        // A code without words keeps the report's own line.
        {3403, "2", 0, 0, false, "FALLBACK"},
    };
    for (const auto& c : cases) {
        CErrorContext context = Context();
        context.folderError = c.folderError;
        context.configurationError = c.configurationError;
        context.resumes = c.resumes;
        const std::optional<std::string_view> detail =
            c.detail ? std::optional<std::string_view>(*c.detail) : std::nullopt;
        EXPECT_EQ(CErrorWords::Describe(c.code, detail, context, "FALLBACK"), c.words) << c.code;
    }
}

TEST(ErrorWords, HostAndPortOfAnAddress) {
    const struct {
        const char* url;
        const char* hostAndPort;
    } cases[] = {
        {"http://example.org/a", "example.org:80"},
        {"https://example.org", "example.org:443"},
        {"HTTPS://example.org/a", "example.org:443"},
        {"http://user:pw@example.org:8080/a?b#c", "example.org:8080"},
        {"http://[::1]:9000/x", "[::1]:9000"},
        {"http://[::1]/x", "[::1]:80"},
        {"no address", "no address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CErrorWords::HostAndPort(c.url), c.hostAndPort) << c.url;
}

}  // namespace
}  // namespace wendra::frontend
