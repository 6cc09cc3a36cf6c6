#include "frontend/ErrorWords.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/ErrorCodes.h"
#include "frontend/DownloadRetry.h"

namespace wendra::frontend {
namespace {

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string SystemReason(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

int LeadingNumber(std::string_view text, std::string_view& rest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return -1;
    rest = std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end));
    return value;
}

// The engine's text without its "(13) " or "{7} " number.
std::string_view WithoutNumber(std::string_view text) {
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
        if (close != std::string_view::npos)
            return "cannot open the download folder " + std::string(detail.substr(0, close + 1)) + ": " +
                   std::string(detail.substr(close + 3));
    }
    int result = 0;
    std::string text;
    if (!CDownloadRetry::ParseFailure(detail, result, text)) return {};
    const std::string reason(WithoutNumber(text));
    std::string words;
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
    if (code > 700 && code < 1000) return "transfer failed (libcurl " + std::to_string(code - 700) + ")";
    if (code >= 300 && code <= 599) return "answered HTTP " + std::to_string(code);
    return "request failed (" + std::to_string(code) + ")";
}

std::string CErrorWords::Describe(int code, std::optional<std::string_view> detail,
                                  const CErrorContext& context, std::string_view fallback) {
    const std::string_view given = detail.value_or(std::string_view());
    std::string words;
    switch (code) {
        case ErrorCode::kConfigurationFailed:
            words = "cannot load the configuration " + Quoted(context.configurationFile) + ": " +
                    (context.configurationError != 0 ? SystemReason(context.configurationError)
                                                     : std::string("not a valid configuration"));
            break;
        case ErrorCode::kProfileUnreachable: {
            // "profile error <state> (<transport code>) <transport's words>"
            std::string reason;
            const std::size_t open = given.find('(');
            std::string_view rest;
            const int transport =
                open == std::string_view::npos ? -1 : LeadingNumber(given.substr(open + 1), rest);
            if (transport >= 0 && rest.starts_with(") ")) reason = std::string(rest.substr(2));
            if (reason.empty() && transport >= 0) reason = TransportReason(transport);
            words = "cannot reach the login service at " + HostAndPort(context.serviceUrl) +
                    (reason.empty() ? std::string() : ": " + reason);
            break;
        }
        case ErrorCode::kTicketRequest:
        case ErrorCode::kUpdateDescriptionRequest: {
            std::string_view rest;
            const int transport = LeadingNumber(given, rest);
            words = std::string(code == ErrorCode::kTicketRequest ? "the ticket request"
                                                                  : "the request for the updates") +
                    " failed" + (transport >= 0 ? ": " + TransportReason(transport) : std::string());
            break;
        }
        case ErrorCode::kNoDownloadFolder:
            words = "the download folder " + Quoted(context.downloadFolder) + " " +
                    (context.folderError == ENOTDIR ? std::string("is not a folder")
                     : context.folderError == ENOENT || context.folderError == 0
                         ? std::string("does not exist")
                         : "cannot be used: " + SystemReason(context.folderError));
            break;
        case ErrorCode::kDownloadFailed:
            words = DescribeDownload(given, context);
            break;
        default:
            break;
    }
    if (words.empty()) return std::string(fallback);
    words += " (" + std::to_string(code) + ")";
    if (context.resumes && code == ErrorCode::kDownloadFailed) words += "; the next run resumes the download";
    return words;
}

}  // namespace wendra::frontend
