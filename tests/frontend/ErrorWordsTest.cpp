/*
 * Tests how CErrorWords::Describe turns a failure code, an optional detail and a CErrorContext of
 * addresses, paths and flags into one sentence that says what failed and why and ends with the
 * code in brackets, and how HostAndPort shortens an address to host and port. Every case starts
 * from the same Context() and sets only the flags and sizes it is about before calling Describe.
 * Details are read per code: a result with a quoted text, a system error number, a login service
 * error or an archive status. A code without words of its own gets back the fallback line
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frontend/ErrorWords.h"

namespace wendra::frontend {
namespace {

// Fixed paths and addresses shared by every case. Sentences show addresses only as host and port,
// so the path and the "?x=1" of downloadUrl never appear, and updateServiceUrl, having no port,
// shows as updates.example:443.
CErrorContext Context() {
    CErrorContext context;
    context.serviceUrl = "http://127.0.0.1:40123/services/getmyprofile";
    context.downloadUrl = "https://files.example:8443/files/cat-2.bin?x=1";
    context.partialFile = "/home/jo/Downloads/cat-2.bin.tmp";
    context.downloadFolder = "/home/jo/Downloads";
    context.configurationFile = "/etc/wendra/client-config.bin";
    context.updateServiceUrl = "https://updates.example/services/update";
    context.variant = "Catalogue 2";
    context.archiveFile = "/home/jo/Downloads/cat-2.bin";
    context.installFolder = "/home/jo/Downloads/Catalogue";
    return context;
}

// Download details of 3100 are a result and a quoted text: a leading "{7}" or "(13)" is dropped
// from the text, and a quoted folder with a reason makes the words speak of the folder instead.
// Login details read "profile error", a number, a bracketed number and a text; an empty text after
// 602 reads "timed out". A plain number after 3011, 3013, 3014, 3015 or 3403 becomes a system
// error text, or, for 40 and 20 under 3403, a sentence of its own. 3404 takes a hexadecimal
// status, and any text after it replaces the default words.
TEST(ErrorWords, SaysWhatFailedAndWhyWithTheCodeInBrackets) {
    const struct {
        int code;
        // std::nullopt marks codes reported without any detail; the conversion in the loop keeps
        // it as no detail rather than an empty text.
        std::optional<std::string> detail;
        // Error numbers put into the context. For 3018 they pick "is not a folder" or "does not
        // exist". For 1001, a configurationError of 0 gives "not a valid configuration" instead of
        // a system error text.
        int folderError;
        int configurationError;
        // Only the case whose detail is 211 sets it, and only there do the words add that the next
        // run resumes the download.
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
        {3002, "629", 0, 0, false, "the request for the updates failed: cannot connect (3002)"},
        {3003, std::nullopt, 0, 0, false,
         "the update service at updates.example:443 sent a list of updates that cannot be read (3003)"},
        {3004, "no TicketServiceName", 0, 0, false,
         "the login request cannot be made: the configuration names no ticket service (3004)"},
        {3004, "profile error 0 (0) ", 0, 0, false,
         "the login request cannot be made from the access data given (3004)"},
        {3006, "profile error 3 (3) unknown account or wrong password", 0, 0, false,
         "the login service at 127.0.0.1:40123 refused the login: unknown account or wrong password (its "
         "error 3) (3006)"},
        {3006, "profile error 2 (0) ", 0, 0, false,
         "the login service at 127.0.0.1:40123 sent an answer that is not XML (3006)"},
        {3006, "profile error 0 (0) ", 0, 0, false,
         "the login service at 127.0.0.1:40123 answered neither yes nor no (3006)"},
        {3007, std::nullopt, 0, 0, false,
         "the ticket request cannot be made from the access data given (3007)"},
        {3009, std::nullopt, 0, 0, false, "nothing to download: no update is offered for Catalogue 2 (3009)"},
        {3010, std::nullopt, 0, 0, false,
         "the space needed in the download folder \"/home/jo/Downloads\" is not known (3010)"},
        {3011, "13", 0, 0, false,
         "cannot find out the free space in \"/home/jo/Downloads\": Permission denied (3011)"},
        {3013, "2", 0, 0, false, "a program could not be started: No such file or directory (3013)"},
        {3014, "16", 0, 0, false,
         "cannot delete the partial download \"/home/jo/Downloads/cat-2.bin.tmp\": Device or resource busy "
         "(3014)"},
        {3015, "30", 0, 0, false,
         "cannot delete the downloaded archive \"/home/jo/Downloads/cat-2.bin\": Read-only file system "
         "(3015)"},
        {3016, std::nullopt, 0, 0, false,
         "the login service at 127.0.0.1:40123 names no ticket service for the account (3016)"},
        {3016, "https profile names a plain http ticket service address, refused: http://t.example/", 0, 0,
         false, "https profile names a plain http ticket service address, refused: http://t.example/ (3016)"},
        {3017, std::nullopt, 0, 0, false,
         "no address for the updates: neither the login service at 127.0.0.1:40123 nor the configuration "
         "names one (3017)"},
        {3019, std::nullopt, 0, 0, false,
         "no ticket for the list of updates of Catalogue 2: the ticket service said no or could not be "
         "reached (3019)"},
        {3020, std::nullopt, 0, 0, false,
         "the login service at 127.0.0.1:40123 does not list Catalogue 2 for the account; the updates are "
         "asked for anyway (3020)"},
        {3101, std::nullopt, 0, 0, false, "the description of the update of Catalogue 2 is missing (3101)"},
        {3201, std::nullopt, 0, 0, false, "the description of the update of Catalogue 2 is missing (3201)"},
        {3301, std::nullopt, 0, 0, false, "the description of the update of Catalogue 2 is missing (3301)"},
        {3203, "/home/jo/Downloads/cat-2.bin.tmp", 0, 0, false,
         "nothing to decrypt: the download \"/home/jo/Downloads/cat-2.bin.tmp\" is gone; the next run "
         "downloads it again (3203)"},
        {3204, std::nullopt, 0, 0, false,
         "cannot decrypt the download \"/home/jo/Downloads/cat-2.bin.tmp\" into "
         "\"/home/jo/Downloads/cat-2.bin\": the download is damaged or unreadable, or the archive cannot be "
         "written (3204)"},
        {3204, "\"/home/jo/Downloads/cat-2.bin\" is a symbolic link and was not written by this program", 0,
         0, false,
         "cannot decrypt: \"/home/jo/Downloads/cat-2.bin\" is a symbolic link and was not written by this "
         "program (3204)"},
        {3303, std::nullopt, 0, 0, false,
         "the download of Catalogue 2 does not match its checksum: the files were deleted and the next run "
         "fetches them again (3303)"},
        {3403, "13", 0, 0, false,
         "cannot create the installation folder \"/home/jo/Downloads/Catalogue\": Permission denied (3403)"},
        {3403, "40", 0, 0, false,
         "the installation folder \"/home/jo/Downloads/Catalogue\" is a symbolic link not written by this "
         "program; remove it to go on (3403)"},
        {3403, "20", 0, 0, false,
         "the installation folder \"/home/jo/Downloads/Catalogue\" is not a folder; remove it to go on "
         "(3403)"},
        {3404, "80070070", 0, 0, false,
         "cannot unpack \"/home/jo/Downloads/cat-2.bin\" into \"/home/jo/Downloads/Catalogue\": the disk is "
         "full; the archive is kept and the next run unpacks it (3404)"},
        {3404, "80004005 docs/a.txt: CRC error", 0, 0, false,
         "cannot unpack \"/home/jo/Downloads/cat-2.bin\" into \"/home/jo/Downloads/Catalogue\": docs/a.txt: "
         "CRC error; the archive is kept and the next run unpacks it (3404)"},
        {3404, "80004001", 0, 0, false,
         "cannot unpack \"/home/jo/Downloads/cat-2.bin\" into \"/home/jo/Downloads/Catalogue\": unsupported "
         "method; the archive is kept and the next run unpacks it (3404)"},
        {3404, "8007001C", 0, 0, false,
         "cannot unpack \"/home/jo/Downloads/cat-2.bin\" into \"/home/jo/Downloads/Catalogue\": No space "
         "left "
         "on device; the archive is kept and the next run unpacks it (3404)"},
        {3404, "80004005", 0, 0, false,
         "cannot unpack \"/home/jo/Downloads/cat-2.bin\" into \"/home/jo/Downloads/Catalogue\": 7-Zip failed "
         "(80004005); the archive is kept and the next run unpacks it (3404)"},
        // A code without words keeps the report's own line.
        {2001, std::nullopt, 0, 0, false, "FALLBACK"},
    };
    // Each case gets a fresh context, so a flag set by one case never reaches the next.
    for (const auto& c : cases) {
        CErrorContext context = Context();
        context.folderError = c.folderError;
        context.configurationError = c.configurationError;
        context.resumes = c.resumes;
        // The view points into the case's own string, which outlives the call, and std::nullopt
        // stays std::nullopt.
        const std::optional<std::string_view> detail =
            c.detail ? std::optional<std::string_view>(*c.detail) : std::nullopt;
        // The fallback is passed as the marker "FALLBACK", so the 2001 case shows that a code
        // without words returns it exactly, with no code appended.
        EXPECT_EQ(CErrorWords::Describe(c.code, detail, context, "FALLBACK"), c.words) << c.code;
    }
}

// A failed decryption names both files and the worker's reason, and says what the next run does.
TEST(ErrorWords, DecryptionFailuresSayWhy) {
    // Every case shares this opening, which names the download and the archive; only the reason
    // after it changes, and each line ends with " (3204)".
    const std::string files =
        "cannot decrypt the download \"/home/jo/Downloads/cat-2.bin.tmp\" into "
        "\"/home/jo/Downloads/cat-2.bin\": ";
    // Worker details are a word, sometimes with a number. After write and read, the number becomes
    // a system error text. A trailing 1 after length or padding turns "it was deleted and the next
    // run downloads it again" into "delete it to download it again".
    const std::pair<const char*, std::string> cases[] = {
        {"write 28",
         "the archive cannot be written: No space left on device; the download is kept and the next run "
         "decrypts it again"},
        {"read 5", "the download cannot be read: Input/output error"},
        {"length",
         "the download is cut short or damaged (its length is not a whole number of cipher blocks); it was "
         "deleted and the next run downloads it again"},
        {"length 1",
         "the download is cut short or damaged (its length is not a whole number of cipher blocks); delete "
         "it to download it again"},
        {"padding",
         "the download is damaged or the key does not fit it (its padding is impossible); it was deleted "
         "and the next run downloads it again"},
        {"padding 1",
         "the download is damaged or the key does not fit it (its padding is impossible); delete it to "
         "download it again"},
        {"key", "the key in the description of the update is not usable"},
        {"memory", "not enough memory"},
    };
    // Context() is built anew for each call, with every flag at its default.
    for (const auto& [detail, reason] : cases)
        EXPECT_EQ(CErrorWords::Describe(3204, std::string_view(detail), Context(), "FALLBACK"),
                  files + reason + " (3204)");
}

// Not enough space names the folder and says how much is free and how much is needed: for the
// download folder what the chosen contents need, for unpacking what is missing on top.
TEST(ErrorWords, NotEnoughSpaceNamesTheFolderWithFreeAndNeeded) {
    // Describe takes the "4 MB" detail as how much is missing. For the download folder, known free
    // and needed sizes are shown instead, so 2000000 bytes reads as "2 MB"; without them only the
    // detail remains, as "4 MB more needed". Unpacking names the installation folder and shows the
    // free size beside the detail, leaving neededBytes out.
    const struct {
        bool unpacking;
        std::optional<std::uint64_t> freeBytes;
        std::optional<std::uint64_t> neededBytes;
        std::string words;
    } cases[] = {
        {false, 2000000, 6000000,
         "not enough space in the download folder \"/home/jo/Downloads\": 2 MB free, 6 MB needed (3012)"},
        {false, std::nullopt, std::nullopt,
         "not enough space in the download folder \"/home/jo/Downloads\": 4 MB more needed (3012)"},
        {true, 2000000, 6000000,
         "not enough space to unpack into \"/home/jo/Downloads/Catalogue\": 2 MB free, 4 MB more needed "
         "(3012)"},
    };
    for (const auto& c : cases) {
        CErrorContext context = Context();
        context.unpacking = c.unpacking;
        context.freeBytes = c.freeBytes;
        context.neededBytes = c.neededBytes;
        EXPECT_EQ(CErrorWords::Describe(3012, std::string_view("4 MB"), context, "FALLBACK"), c.words);
    }
}

// The scheme's case is ignored, and a missing port becomes 80 for http and 443 for https. User and
// password, path, query and fragment are dropped, an IPv6 host keeps its brackets, and text that
// is no address comes back unchanged.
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
