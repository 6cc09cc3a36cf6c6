/*
 * Puts failure reports into words from their code, their detail string and the CErrorContext a
 * reader filled. Describe calls Words, which switches on the code, parses the detail in the form
 * that report uses, and joins the result with the context's hosts, paths and content name.
 * Describe then appends the code in brackets and, for a resumable download, a resume note. When
 * Words has nothing, the report's own message is returned instead. The anonymous helpers parse
 * leading numbers, strip the engine's number from its text and map transport and unpacking codes
 * to phrases.
 */
#include "frontend/ErrorWords.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/DecryptFailure.h"
#include "base/ErrorCodes.h"
#include "frontend/DownloadRetry.h"
#include "util/FormatSize.h"

namespace wendra::frontend {
namespace {

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// Zero gives an empty reason, so WithReason then adds nothing.
std::string SystemReason(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

// The system's reason for an error number given as the report's detail ("%lu").
std::string SystemReasonOf(std::string_view detail) {
    // Anything that is not a plain positive number gives an empty reason: empty text, leading
    // non-digits, overflow or zero. "13" gives strerror(13).
    std::uint32_t error = 0;
    const auto [end, failure] = std::from_chars(detail.data(), detail.data() + detail.size(), error);
    if (failure != std::errc() || end == detail.data() || error == 0) return {};
    return std::strerror(static_cast<int>(error));
}

// Appends ": reason" only when there is one, so a missing reason leaves the bare statement.
std::string WithReason(std::string words, const std::string& reason) {
    if (!reason.empty()) words += ": " + reason;
    return words;
}

std::string Named(std::string_view what, const std::string& name) {
    return name.empty() ? std::string(what) : std::string(what) + " " + Quoted(name);
}

// Returns -1 when the text does not start with a number, and leaves rest untouched in that case.
// "602 rest" returns 602 with rest " rest".
int LeadingNumber(std::string_view text, std::string_view& rest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return -1;
    rest = std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end));
    return value;
}

// The engine's text without its "(13) " or "{7} " number.
std::string_view WithoutNumber(std::string_view text) {
    // "{7} Failed to connect" becomes "Failed to connect". Text whose opening bracket has no
    // closing one is returned unchanged.
    if (!text.empty() && (text[0] == '(' || text[0] == '{')) {
        const std::size_t close = text.find(text[0] == '(' ? ')' : '}');
        if (close != std::string_view::npos) {
            text.remove_prefix(close + 1);
            while (!text.empty() && text[0] == ' ')
                text.remove_prefix(1);
        }
    }
    return text;
}

std::string DescribeDownload(std::string_view detail, const CErrorContext& context) {
    const std::string host = CErrorWords::HostAndPort(context.downloadUrl);
    if (detail.starts_with('"')) {
        // "\"<folder>\": <system's reason>"
        const std::size_t close = detail.find("\": ");
        // substr(0, close + 1) keeps the quoted folder with both quotes, and close + 3 skips the
        // closing quote, colon and space before the system's reason.
        if (close != std::string_view::npos)
            return "cannot open the download folder " + std::string(detail.substr(0, close + 1)) + ": " +
                   std::string(detail.substr(close + 3));
    }
    int result = 0;
    std::string text;
    // A detail of neither form gives empty words, so Describe falls back to the report's message.
    if (!CDownloadRetry::ParseFailure(detail, result, text)) return {};
    const std::string reason(WithoutNumber(text));
    std::string words;
    // Each group of engine results gets its own sentence, with the engine text, stripped of its
    // number, as the reason. An unlisted result names its number only when there is no text.
    switch (result) {
        case 209:
        case 215:
        case 241:
            words = "cannot write the download " + Quoted(context.partialFile) +
                    (reason.empty() ? std::string() : ": " + reason);
            break;
        case 211:
        case 208:
        case 210:
        case 238:
            words = "the connection to " + host + " was cut before the file was complete" +
                    (reason.empty() ? std::string() : ": " + reason);
            break;
        case 214:
        case 223:
            words = "cannot connect to " + host + (reason.empty() ? std::string() : ": " + reason);
            break;
        case 245:
        case 246:
            words = host + " stopped answering: " + (reason.empty() ? std::string("timed out") : reason);
            break;
        case 403:
            words = host + " refused the file (HTTP 403)";
            break;
        case 404:
            words = host + " does not have the file (HTTP 404)";
            break;
        // Result 0 uses the full text rather than the stripped reason, so a status detail reads
        // "host:port answered HTTP 503".
        case 0:
            words = host + " answered " + (text.empty() ? std::string("with an error") : text);
            break;
        default:
            words = "the download from " + host + " failed" +
                    (reason.empty() ? " (result " + std::to_string(result) + ")" : ": " + reason);
            break;
    }
    return words;
}

}  // namespace

std::string CErrorWords::HostAndPort(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // Without "://" the address is returned as given.
    if (scheme == std::string_view::npos) return std::string(url);
    const std::string_view name = url.substr(0, scheme);
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.empty()) return std::string(url);
    // A port after the host (after "]" for an IPv6 literal).
    const std::size_t bracket = rest.rfind(']');
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
        return std::string(rest);
    // OR-ing 0x20 lowercases an ASCII letter, so any five-letter scheme ending in s or S gets 443.
    // Every other scheme gets 80.
    const bool https = name.size() == 5 && (name[4] | 0x20) == 's';
    return std::string(rest) + (https ? ":443" : ":80");
}

std::string CErrorWords::TransportReason(int code) {
    switch (code) {
        case 602:
            return "timed out";
        case 607:
            return "host not found";
        case 629:
            return "cannot connect";
        case 112:
            return "reading the answer failed";
        case 113:
            return "redirected to another server";
        case 1001:
            return "the answer was empty";
        default:
            break;
    }
    // 701 to 999 carry libcurl's code plus 700, so 728 reads "libcurl 28". 300 to 599 are HTTP
    // statuses, and anything else is shown as its raw number.
    if (code > 700 && code < 1000) return "transfer failed (libcurl " + std::to_string(code - 700) + ")";
    if (code >= 300 && code <= 599) return "answered HTTP " + std::to_string(code);
    return "request failed (" + std::to_string(code) + ")";
}

std::string CErrorWords::UnpackReason(std::uint32_t result) {
    switch (result) {
        case 0x80070070u:
            return "the disk is full";
        case 0x8007000Eu:
            return "not enough memory";
        case 0x8007007Eu:
            return "7-Zip's library cannot be loaded";
        case 0x80004001u:
            return "unsupported method";
        case 0x80004005u:
            return {};  // 7-Zip's "failed": the report's own text says what
        case 0x00000001u:
            return "data error";
        default:
            break;
    }
    // A system error in 7-Zip's failure range.
    if ((result & 0xFFFF0000u) == 0x80070000u && (result & 0xFFFFu) != 0)
        return std::strerror(static_cast<int>(result & 0xFFFFu));
    // A result with no words of its own lets DescribeUnpack fall back to the report's message or
    // to the raw code.
    return {};
}

namespace {

// "profile error <state> (<transport or service code>) <text>" of the profile request.
struct ProfileOutcome {
    // -1 marks a part the detail did not contain.
    int state = -1;
    int code = -1;
    std::string text;
};

// "profile error 3 (17) bad password" gives state 3, code 17 and text "bad password". "profile
// error 2" gives state 2, code -1 and empty text. Any detail without the prefix leaves state at
// -1.
ProfileOutcome ParseProfileOutcome(std::string_view detail) {
    ProfileOutcome outcome;
    constexpr std::string_view kPrefix = "profile error ";
    if (!detail.starts_with(kPrefix)) return outcome;
    std::string_view rest;
    outcome.state = LeadingNumber(detail.substr(kPrefix.size()), rest);
    if (rest.starts_with(" (")) {
        std::string_view after;
        outcome.code = LeadingNumber(rest.substr(2), after);
        if (after.starts_with(") ")) outcome.text = std::string(after.substr(2));
    }
    return outcome;
}

std::string DescribeProfileRefusal(std::string_view detail, const CErrorContext& context) {
    const std::string service = "the login service at " + CErrorWords::HostAndPort(context.serviceUrl);
    const ProfileOutcome outcome = ParseProfileOutcome(detail);
    // Only state 3 uses the parsed text and service code. State -1, from an unparsable detail,
    // falls to the default sentence.
    switch (outcome.state) {
        case 3:  // the service said no, with its reason
            return service + " refused the login" +
                   (outcome.text.empty() ? std::string() : ": " + outcome.text) +
                   (outcome.code > 0 ? " (its error " + std::to_string(outcome.code) + ")" : std::string());
        case 2:
            return service + " sent an answer that is not XML";
        default:
            return service + " answered neither yes nor no";
    }
}

std::string DescribeSpace(std::string_view detail, const CErrorContext& context) {
    // While unpacking, the installation folder is named if it is known, otherwise the download
    // folder.
    const std::string& folder =
        context.unpacking && !context.installFolder.empty() ? context.installFolder : context.downloadFolder;
    std::string words = context.unpacking ? Named("not enough space to unpack into", folder)
                                          : Named("not enough space in the download folder", folder);
    std::string figures;
    if (context.freeBytes) figures = FormatSize(*context.freeBytes) + " free, ";
    // Outside unpacking a known needed figure wins. Otherwise a non-empty detail is shown as the
    // shortfall, giving for example "<free> free, <detail> more needed".
    if (context.neededBytes && !context.unpacking)
        figures += FormatSize(*context.neededBytes) + " needed";
    else if (!detail.empty())
        figures += std::string(detail) + " more needed";
    if (!figures.empty()) words += ": " + figures;
    return words;
}

std::string DescribeUnpack(std::string_view detail, const CErrorContext& context) {
    std::uint32_t result = 0;
    // Only the first eight characters are read as hex, the "%08X" result. If parsing fails, end
    // stays at the start, so the whole detail becomes the message.
    const auto [end, error] =
        std::from_chars(detail.data(), detail.data() + std::min<std::size_t>(detail.size(), 8), result, 16);
    std::string reason = error == std::errc() ? CErrorWords::UnpackReason(result) : std::string();
    std::string_view message(end, static_cast<std::size_t>(detail.data() + detail.size() - end));
    while (message.starts_with(' '))
        message.remove_prefix(1);
    // "80070070 write failed" gives "the disk is full; write failed".
    if (!message.empty()) reason += (reason.empty() ? "" : "; ") + std::string(message);
    // Reached only when neither a known result nor a message gave any words; it shows the first
    // eight characters as they were given.
    if (reason.empty()) reason = "7-Zip failed (" + std::string(detail.substr(0, 8)) + ")";
    return Named("cannot unpack", context.archiveFile) +
           (context.installFolder.empty() ? std::string() : " into " + Quoted(context.installFolder)) + ": " +
           reason;
}

// What becomes of a download that cannot be deciphered: the worker deletes it when it is its own.
// One that stays would fail again, since the next run takes a download of the offered size as
// complete.
std::string DamagedDownloadFate(const DecryptFailure& failure) {
    // An error of zero is taken to mean the worker removed the download itself.
    return failure.error == 0 ? "; it was deleted and the next run downloads it again"
                              : "; delete it to download it again";
}

// The reason a decryption failed, from the worker's detail.
std::string DecryptReason(const std::optional<DecryptFailure>& failure) {
    using Kind = DecryptFailure::Kind;
    // A detail that did not parse gives no failure, which maps to kNone and so to the general
    // sentence.
    switch (failure ? failure->kind : Kind::kNone) {
        case Kind::kBadKey:
            return "the key in the description of the update is not usable";
        case Kind::kCannotRead:
            return WithReason("the download cannot be read", SystemReason(failure->error));
        case Kind::kBadLength:
            return "the download is cut short or damaged (its length is not a whole number of cipher "
                   "blocks)" +
                   DamagedDownloadFate(*failure);
        case Kind::kBadPadding:
            return "the download is damaged or the key does not fit it (its padding is impossible)" +
                   DamagedDownloadFate(*failure);
        case Kind::kCannotWrite:
            return WithReason("the archive cannot be written", SystemReason(failure->error)) +
                   "; the download is kept and the next run decrypts it again";
        case Kind::kNoMemory:
            return "not enough memory";
        default:
            return "the download is damaged or unreadable, or the archive cannot be written";
    }
}

std::string DescribeDecrypt(std::string_view detail, bool hasDetail, const CErrorContext& context) {
    const std::optional<DecryptFailure> failure = ParseDecryptFailureDetail(detail);
    // Any other text says itself what is wrong (a link in the archive's place).
    if (hasDetail && !detail.empty() && !failure) return "cannot decrypt: " + std::string(detail);
    return Named("cannot decrypt the download", context.partialFile) +
           (context.archiveFile.empty() ? std::string() : " into " + Quoted(context.archiveFile)) + ": " +
           DecryptReason(failure);
}

// The words of a report, without the code; empty when the code has none.
std::string Words(int code, std::string_view given, bool hasDetail, const CErrorContext& context) {
    namespace E = ErrorCode;
    // Both service phrases are built before the switch, for every code, whether or not the case
    // uses them.
    const std::string loginService = "the login service at " + CErrorWords::HostAndPort(context.serviceUrl);
    const std::string updateService =
        "the update service at " + CErrorWords::HostAndPort(context.updateServiceUrl);
    switch (code) {
        case E::kConfigurationFailed:
            return "cannot load the configuration " + Quoted(context.configurationFile) + ": " +
                   (context.configurationError != 0 ? SystemReason(context.configurationError)
                                                    : std::string("not a valid configuration"));
        case E::kProfileUnreachable: {
            const ProfileOutcome outcome = ParseProfileOutcome(given);
            std::string reason = outcome.text;
            // The service's own text is preferred, and the transport code's words are used only
            // when it gave none.
            if (reason.empty() && outcome.code >= 0) reason = CErrorWords::TransportReason(outcome.code);
            return WithReason("cannot reach " + loginService, reason);
        }
        case E::kProfileRefused:
            return DescribeProfileRefusal(given, context);
        case E::kProfileNotPrepared:
            // Only the exact detail "no TicketServiceName" selects the ticket-service sentence.
            return given == "no TicketServiceName"
                       ? std::string(
                             "the login request cannot be made: the configuration names no ticket service")
                       : std::string("the login request cannot be made from the access data given");
        case E::kTicketRequest:
        case E::kUpdateDescriptionRequest: {
            std::string_view rest;
            // A detail without a leading number leaves transport at -1, and the sentence then ends
            // at "failed".
            const int transport = LeadingNumber(given, rest);
            return std::string(code == E::kTicketRequest ? "the ticket request"
                                                         : "the request for the updates") +
                   " failed" +
                   (transport >= 0 ? ": " + CErrorWords::TransportReason(transport) : std::string());
        }
        case E::kUpdateDescriptionParse:
            return updateService + " sent a list of updates that cannot be read";
        case E::kTicketParameters:
            return "the ticket request cannot be made from the access data given";
        case E::kTicketFailed:
            return "no ticket for the list of updates" +
                   (context.variant.empty() ? std::string() : " of " + context.variant) +
                   ": the ticket service said no or could not be reached";
        case E::kNoTicketService:
            // A detail that is present but empty yields empty words, so Describe returns the
            // fallback.
            return hasDetail ? std::string(given) : loginService + " names no ticket service for the account";
        case E::kNoDownloadUrl:
            return hasDetail ? std::string(given)
                             : "no address for the updates: neither " + loginService +
                                   " nor the configuration names one";
        case E::kServiceNotAvailable:
            return loginService + " does not list " +
                   (context.variant.empty() ? std::string("this content") : context.variant) +
                   " for the account; the updates are asked for anyway";
        case E::kNoDownload:
            return "nothing to download: no update is offered" +
                   (context.variant.empty() ? std::string() : " for " + context.variant);
        case E::kRequiredSpaceUnknown:
            return Named("the space needed in the download folder", context.downloadFolder) + " is not known";
        case E::kFreeSpaceQuery:
            return WithReason(
                Named("cannot find out the free space in", context.unpacking && !context.installFolder.empty()
                                                               ? context.installFolder
                                                               : context.downloadFolder),
                SystemReasonOf(given));
        case E::kNotEnoughSpace:
            return DescribeSpace(given, context);
        case E::kProcessNotStarted:
            return WithReason("a program could not be started", SystemReasonOf(given));
        case E::kTempFileNotDeleted:
            return WithReason(Named("cannot delete the partial download", context.partialFile),
                              SystemReasonOf(given));
        case E::kFileNotDeleted:
            return WithReason(Named("cannot delete the downloaded archive", context.archiveFile),
                              SystemReasonOf(given));
        case E::kNoDownloadFolder:
            // ENOENT and 0 both read "does not exist", ENOTDIR reads "is not a folder", and any
            // other errno gives its system reason.
            return "the download folder " + Quoted(context.downloadFolder) + " " +
                   (context.folderError == ENOTDIR ? std::string("is not a folder")
                    : context.folderError == ENOENT || context.folderError == 0
                        ? std::string("does not exist")
                        : "cannot be used: " + SystemReason(context.folderError));
        case E::kDownloadFailed:
            return DescribeDownload(given, context);
        case E::kNoUpdateToDownload:
        case E::kNoUpdateToDecrypt:
        case E::kNoUpdateToVerify:
            return "the description of the update" +
                   (context.variant.empty() ? std::string() : " of " + context.variant) + " is missing";
        case E::kDownloadFileMissing:
            return Named("nothing to decrypt: the download",
                         hasDetail ? std::string(given) : context.partialFile) +
                   " is gone; the next run downloads it again";
        case E::kDecryptFailed:
            return DescribeDecrypt(given, hasDetail, context);
        case E::kChecksumMismatch:
            return (context.variant.empty() ? std::string("the download")
                                            : "the download of " + context.variant) +
                   " does not match its checksum: the files were deleted and the next run fetches them again";
        case E::kNoInstallFolder: {
            std::uint32_t error = 0;
            // The parse result is not checked, so an unreadable detail leaves error at 0 and falls
            // through to the "cannot create" sentence.
            std::from_chars(given.data(), given.data() + given.size(), error);
            const std::string folder = Named("the installation folder", context.installFolder);
            if (error == ELOOP)
                return folder + " is a symbolic link not written by this program; remove it to go on";
            if (error == ENOTDIR) return folder + " is not a folder; remove it to go on";
            return WithReason("cannot create " + folder, SystemReasonOf(given));
        }
        case E::kUnpackFailed:
            return DescribeUnpack(given, context) + "; the archive is kept and the next run unpacks it";
        default:
            return {};
    }
}

}  // namespace

std::string CErrorWords::Describe(int code, std::optional<std::string_view> detail,
                                  const CErrorContext& context, std::string_view fallback) {
    // A missing detail is passed as an empty view with hasDetail false, so the cases can tell a
    // missing detail from an empty one.
    std::string words = Words(code, detail.value_or(std::string_view()), detail.has_value(), context);
    if (words.empty()) return std::string(fallback);
    words += " (" + std::to_string(code) + ")";
    // The resume note is added only to a download failure, after the bracketed code.
    if (context.resumes && code == ErrorCode::kDownloadFailed) words += "; the next run resumes the download";
    return words;
}

}  // namespace wendra::frontend
