/*
 * Sends HTTP and HTTPS requests through one libcurl easy handle per exchange. Request, RequestText
 * and PostEnvelope fill an Exchange with the address, verb, headers, body and credential pairs;
 * Perform then takes the address apart, sets the transfer up and loops over attempts. That loop
 * allows one credential retry after the first 401 or 407 and follows up to five redirects that
 * stay on the same origin. Results are this class's codes or HTTP statuses, and diagnostic_ keeps
 * the reason text for a failure. The cancel token is checked before the transfer and from
 * libcurl's progress callback while it runs.
 */
#include "services/TicketFunc.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <utility>

#include "download/CurlHandles.h"
#include "download/TransportLog.h"
#include "util/Base64Coder.h"
#include "util/CancelToken.h"
#include "util/TextCompare.h"
#include "util/TextConversion.h"

namespace wendra {

namespace {

// Only the content type is named here, so Perform blanks Accept and Expect for envelopes.
constexpr const char* kEnvelopeHeaders = "Content-Type: application/octet-stream";
constexpr int kMaxRedirects = 5;

// Which credential pair the single retry carries: none yet, the server's, or the proxy's.
enum class eAuthState { eNone, eServer, eProxy };

// ASCII-only case folding: "HTTPS" matches the prefix "https", and bytes outside A–Z must be equal
// as they stand.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The header text's lines ("\r\n" or "\n" separated), without empty ones.
std::vector<std::string> HeaderLines(std::string_view text) {
    // Example: "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2". When no newline is left, end becomes
    // the size, and pos = end + 1 ends the loop.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

// The name must be followed directly by a colon, so "Accept-Language: x" does not count as an
// "Accept" header.
bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name))
            return true;
    }
    return false;
}

// Text read as UTF-8, each invalid byte replaced by U+FFFD (as the platform's conversion does).
std::string Utf8Lenient(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The sequence length comes from the lead byte alone. A stray continuation byte gets
        // length 2, fails the check and is replaced on its own. For example, "\xC3(" becomes
        // U+FFFD followed by "(".
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// The URL taken apart with libcurl's parser. Any scheme but https is sent as plain http.
struct SplitUrl {
    CurlUrlPtr handle;
    int result = 0;
    int serviceType = -1;  // 3 http, 4 https, -1 none
    std::string host;
    std::string object;
    int port = 0;
    bool ok = false;
};

// Empty on any libcurl error or missing part; CurlStringPtr frees the string that libcurl
// allocated.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
    CurlStringPtr text(raw);
    return std::string(text.get());
}

SplitUrl Split(const std::string& url) {
    SplitUrl split;
    split.handle.reset(curl_url());
    if (!split.handle) {
        split.result = CURLUE_OUT_OF_MEMORY;
        return split;
    }
    CURLU* u = split.handle.get();
    // NON_SUPPORT_SCHEME lets any scheme through, so it can be rewritten to http below. PATH_AS_IS
    // keeps "." and ".." segments as written.
    const CURLUcode parsed =
        curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    split.result = static_cast<int>(parsed);
    if (parsed != CURLUE_OK) return split;
    const std::string scheme = UrlPart(u, CURLUPART_SCHEME);
    split.host = UrlPart(u, CURLUPART_HOST);
    // Without a scheme or host, ok stays false and serviceType stays -1 in the report.
    if (scheme.empty() || split.host.empty()) return split;
    // Only the exact scheme "https", in any case, counts as secure; "httpsx" is sent as http.
    const bool https = StartsWithNoCase(scheme, "https") && scheme.size() == 5;
    split.serviceType = https ? 4 : 3;
    // Credentials go out only as the answer to a challenge, never from the address.
    if (!https && curl_url_set(u, CURLUPART_SCHEME, "http", 0) != CURLUE_OK) return split;
    if (curl_url_set(u, CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
        curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        return split;
    }
    if (UrlPart(u, CURLUPART_PORT) == "0" && curl_url_set(u, CURLUPART_PORT, "80", 0) != CURLUE_OK)
        return split;
    // CURLU_DEFAULT_PORT fills in 80 or 443 when the address names no port.
    split.port = std::atoi(UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    split.object = UrlPart(u, CURLUPART_PATH);
    const std::string query = UrlPart(u, CURLUPART_QUERY);
    if (!query.empty()) split.object += "?" + query;
    split.ok = true;
    return split;
}

// Used only when splitting failed; fields that were not reached show their initial values.
std::string SplitReport(const SplitUrl& split, std::string_view url) {
    std::string report = "Result=" + std::to_string(split.result) +
                         ", ServiceTyp=" + std::to_string(split.serviceType) + ", ServerName=" + split.host +
                         ", Object=" + split.object + ", Port=" + std::to_string(split.port) + ", URL=";
    report.append(url);
    return report;
}

// "scheme://host:port" of an absolute address, lower case; empty when it has none.
std::string OriginOf(CURLU* url) {
    const std::string scheme = ToLowerAscii(UrlPart(url, CURLUPART_SCHEME));
    const std::string host = ToLowerAscii(UrlPart(url, CURLUPART_HOST));
    const std::string port = UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    return scheme + "://" + host + ":" + port;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Any code not handled here becomes kCurlBase plus libcurl's code. A receive error before any
// status falls through to that sum as well.
int MapCurlFailure(CURLcode code, bool statusReceived) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return CTicketFunc::kTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return CTicketFunc::kHostNotResolved;
        case CURLE_COULDNT_CONNECT:
            return CTicketFunc::kCannotConnect;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            // The answer had begun: its reading failed.
            if (statusReceived) return CTicketFunc::kReadFailed;
            break;
        default:
            break;
    }
    return CTicketFunc::kCurlBase + static_cast<int>(code);
}

}  // namespace

// One exchange as the two request forms describe it, and what came back.
struct CTicketFunc::Exchange {
    std::string url;  // with its query
    std::string verb;
    std::string headers;
    std::string basicHeader;  // "Authorization: Basic ..." or empty
    const char* body = nullptr;
    std::size_t bodyLength = 0;
    std::string_view proxyUser;
    std::string_view proxyPassword;
    std::string_view serverUser;
    std::string_view serverPassword;
    std::size_t limit = 0;
    bool statusIsResult = false;  // statuses of 304 and above end the exchange (envelope)

    const CCancelToken* cancel = nullptr;

    std::string response;
    bool overflow = false;
    bool cancelled = false;
    std::string splitReport;
    std::string refusedLocation;
    // libcurl's own words for a failed transfer ("Failed to connect to ... : Connection refused").
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string transportReason;

    // Returning 0 makes libcurl abort the transfer. The subtraction cannot wrap because response
    // never grows past limit. For example, with limit 100 and 90 bytes held, a 20-byte chunk sets
    // overflow.
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
        auto* exchange = static_cast<Exchange*>(self);
        const std::size_t length = size * count;
        if (length > exchange->limit - exchange->response.size()) {
            exchange->overflow = true;
            return 0;
        }
        exchange->response.append(data, length);
        return length;
    }

    // libcurl calls this about once a second even while no byte flows.
    static int TransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* exchange = static_cast<Exchange*>(self);
        if (exchange->cancel == nullptr || !exchange->cancel->IsCancelled()) return 0;
        exchange->cancelled = true;
        return 1;
    }
};

// parameters_ starts with one empty value per ticket parameter.
CTicketFunc::CTicketFunc() : parameters_(kTicketParameterCount) {}

CTicketFunc::~CTicketFunc() = default;

void CTicketFunc::SetTimeouts(long connectSeconds, long stallSeconds, long totalSeconds) {
    connectTimeout_ = connectSeconds;
    stallTimeout_ = stallSeconds;
    totalTimeout_ = totalSeconds;
}

// A list of the wrong size is refused, and the earlier values stay.
bool CTicketFunc::SetTicketParameters(const std::vector<std::string>& values) {
    if (values.size() != kTicketParameterCount) return false;
    parameters_ = values;
    return true;
}

int CTicketFunc::Perform(Exchange& exchange) {
    exchange.cancel = cancel_;
    if (cancel_ != nullptr && cancel_->IsCancelled()) return kCancelled;
    SplitUrl split = Split(exchange.url);
    if (!split.ok) {
        exchange.splitReport = SplitReport(split, exchange.url);
        return kUrlSplitFailed;
    }
    // Returns kOpenFailed when the library or the handle cannot be set up.
    if (!EnsureCurlInitialised()) return kOpenFailed;
    CurlEasyPtr curl(curl_easy_init());
    if (!curl) return kOpenFailed;
    CURL* c = curl.get();

    std::vector<std::string> lines = HeaderLines(exchange.headers);
    // Only what the caller names goes out: no default Accept, form type or 100-continue.
    if (!HasHeader(lines, "Accept")) lines.emplace_back("Accept:");
    if (!HasHeader(lines, "Content-Type")) lines.emplace_back("Content-Type:");
    if (!HasHeader(lines, "Expect")) lines.emplace_back("Expect:");
    if (!exchange.basicHeader.empty()) lines.push_back(exchange.basicHeader);
    CurlSlistPtr headerList;
    for (const std::string& line : lines) {
        // On failure, headerList still owns the old list and frees it. On success, release and
        // reset move ownership to the returned head without freeing the list twice.
        curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
        if (grown == nullptr) return kRequestFailed;
        (void)headerList.release();
        headerList.reset(grown);
    }

    CURLcode rc = CURLE_OK;
    // Keeps the first error, so every option is still attempted and one check afterwards covers
    // them all.
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK) rc = result;
    };
    set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, exchange.errorBuffer));
    set(curl_easy_setopt(c, CURLOPT_CURLU, split.handle.get()));
    set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // Redirects are checked here, one by one, before anything goes to the new address.
    set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L));
    set(curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L));
    set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout_));
    set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallTimeout_));
    set(curl_easy_setopt(c, CURLOPT_TIMEOUT, totalTimeout_));
    set(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get()));
    set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::Write));
    set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange));
    set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::TransferInfo));
    set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange));
    if (!caFile_.empty()) set(curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str()));
    // GET and HEAD are used only without a body; a GET with a body goes through the POST options
    // with GET as the custom verb.
    if (exchange.verb == "GET" && exchange.bodyLength == 0) {
        set(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
    } else if (exchange.verb == "HEAD" && exchange.bodyLength == 0) {
        set(curl_easy_setopt(c, CURLOPT_NOBODY, 1L));
    } else {
        // A static empty text keeps libcurl from reading a body from standard input.
        set(curl_easy_setopt(c, CURLOPT_POSTFIELDS, exchange.bodyLength != 0 ? exchange.body : ""));
        set(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.bodyLength)));
        if (exchange.verb != "POST") set(curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, exchange.verb.c_str()));
    }
    if (rc != CURLE_OK) return kRequestFailed;

    // Taken once from the first address; every redirect target is compared with it, not with the
    // previous hop.
    const std::string origin = OriginOf(split.handle.get());
    int redirects = 0;
    // The first attempt carries no credentials; the first 401 or 407 decides the one retry.
    eAuthState state = eAuthState::eNone;
    for (;;) {
        // Credentials are set only after a challenge. They are copied into strings because libcurl
        // needs terminated text, and libcurl keeps its own copy of option strings.
        if (state == eAuthState::eServer &&
            (!exchange.serverUser.empty() || !exchange.serverPassword.empty())) {
            const std::string user(exchange.serverUser);
            const std::string password(exchange.serverPassword);
            if (curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC) != CURLE_OK ||
                curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str()) != CURLE_OK) {
                return kServerUserFailed;
            }
            if (curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str()) != CURLE_OK)
                return kServerPasswordFailed;
        } else if (state == eAuthState::eProxy &&
                   (!exchange.proxyUser.empty() || !exchange.proxyPassword.empty())) {
            // Without access data the retry goes without them as well: an empty pair would be
            // refused as wrong data (tinyproxy answers it with 401), and the caller could no longer
            // tell that the proxy wants data it has not been given yet.
            const std::string user(exchange.proxyUser);
            const std::string password(exchange.proxyPassword);
            if (curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC) != CURLE_OK ||
                curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, user.c_str()) != CURLE_OK) {
                return kProxyUserFailed;
            }
            if (curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, password.c_str()) != CURLE_OK)
                return kProxyPasswordFailed;
        }
        // Each attempt starts with an empty answer, so the body of a 401 or redirect page is never
        // returned.
        exchange.response.clear();
        exchange.overflow = false;
        const CURLcode performed = curl_easy_perform(c);
        // Checked first, because a cancelled transfer also shows up as a failed perform.
        if (exchange.cancelled) return kCancelled;

        long status = 0;
        long connectStatus = 0;
        if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return kStatusFailed;
        // A proxy refusing the tunnel of an https request answers in place of the server.
        if (performed != CURLE_OK && status == 0 &&
            curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK &&
            connectStatus == 407) {
            status = 407;
        }
        if (status == 401 || status == 407) {
            // Only one retry in all: any 401 or 407 after it ends the exchange with that status as
            // the result. For example, 407, then a retry, then 401 returns 401.
            if (state != eAuthState::eNone) return static_cast<int>(status);
            state = status == 401 ? eAuthState::eServer : eAuthState::eProxy;
            continue;
        }
        // Only completed transfers are followed. A redirect status past the fifth hop is handled
        // like any other status below.
        if (IsRedirectStatus(status) && performed == CURLE_OK && redirects < kMaxRedirects) {
            char* target = nullptr;
            if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) {
                const std::string location(target);
                CurlUrlPtr next(curl_url());
                if (!next ||
                    curl_url_set(next.get(), CURLUPART_URL, location.c_str(),
                                 CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK ||
                    OriginOf(next.get()) != origin) {
                    exchange.refusedLocation = location;
                    return kRedirectRefused;
                }
                // Same origin: go on at the new path, without user data taken from the address.
                if (curl_url_set(split.handle.get(), CURLUPART_URL, location.c_str(), CURLU_PATH_AS_IS) !=
                        CURLUE_OK ||
                    curl_url_set(split.handle.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
                    curl_url_set(split.handle.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
                    curl_url_set(split.handle.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
                    curl_easy_setopt(c, CURLOPT_CURLU, split.handle.get()) != CURLE_OK) {
                    return kRequestFailed;
                }
                // As browsers do: 307 and 308 repeat the request, the others fetch the new page.
                if (status != 307 && status != 308 && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) != CURLE_OK)
                    return kRequestFailed;
                ++redirects;
                continue;
            }
        }
        // With statusIsResult set (envelopes), a 500 answer returns 500, while 200 goes on to the
        // checks below.
        if (exchange.statusIsResult && status >= 304) return static_cast<int>(status);
        // Checked before the libcurl result, because the abort in Write also makes perform fail.
        if (exchange.overflow) return kReadFailed;
        if (performed != CURLE_OK) {
            LogTransportFailure(c, performed, exchange.errorBuffer);
            exchange.transportReason = TransportReason(c, performed, exchange.errorBuffer);
            // A nonzero status tells MapCurlFailure that the answer had begun.
            return MapCurlFailure(performed, status != 0);
        }
        if (status == 0) return kStatusFailed;
        // Without statusIsResult, any status other than 401 or 407 that completes, such as 404,
        // ends here with the server's body as the answer.
        return kOk;
    }
}

int CTicketFunc::Request(std::string_view url, std::string& body, const std::vector<std::string>& names,
                         const std::vector<std::string>& values, std::string_view basicUser,
                         std::string_view basicPassword, std::string_view proxyUser,
                         std::string_view proxyPassword, std::string_view serverUser,
                         std::string_view serverPassword, std::string_view headers, std::string_view verb) {
    try {
        Exchange exchange;
        // Without caller headers, the Accept and User-Agent lines are chosen from the address.
        exchange.headers = headers.empty() ? AcceptHeaderForUrl(url) : std::string(headers);
        exchange.verb = verb.empty() ? std::string("POST") : std::string(verb);
        exchange.url = std::string(url);
        // Pairs go up to the shorter list and are appended as given, without escaping: names
        // {"a","b"} and values {"1","2"} give "?a=1&b=2".
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            exchange.url += i == 0 ? "?" : "&";
            exchange.url += names[i] + "=" + values[i];
        }
        // A Basic header is built only when both parts are given, and it goes out on the first
        // attempt, unlike the server pair.
        if (!basicUser.empty() && !basicPassword.empty()) {
            std::string pair(basicUser);
            pair += ":";
            pair.append(basicPassword);
            exchange.basicHeader =
                "Authorization: Basic " +
                Base64Encode({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
        }
        // Points into the caller's string, which stays unchanged until Perform has returned.
        exchange.body = body.data();
        exchange.bodyLength = body.size();
        exchange.proxyUser = proxyUser;
        exchange.proxyPassword = proxyPassword;
        exchange.serverUser = serverUser;
        exchange.serverPassword = serverPassword;
        exchange.limit = kMaxTextResponse;
        const int result = Perform(exchange);
        if (result == kUrlSplitFailed) diagnostic_ = exchange.splitReport;
        if (result == kRedirectRefused) diagnostic_ = exchange.refusedLocation;
        // The transport reason overrides the other two texts whenever libcurl reported one.
        if (!exchange.transportReason.empty()) diagnostic_ = exchange.transportReason;
        // On any other result, body keeps the request text.
        if (result == kOk) body = std::move(exchange.response);
        return result;
    } catch (const std::exception&) {
        return kException;
    }
}

int CTicketFunc::RequestText(std::string_view url, std::string& text, const std::vector<std::string>& names,
                             const std::vector<std::string>& values, std::string_view basicUser,
                             std::string_view basicPassword, std::string_view proxyUser,
                             std::string_view proxyPassword, std::string_view serverUser,
                             std::string_view serverPassword, std::string_view headers,
                             std::string_view verb) {
    // The XML declaration is rewritten to UTF-8 before sending, because the body goes out as
    // UTF-8.
    SetEncodingDeclaration(text, true);
    // Texts are UTF-8 in memory already: they are the request body as they stand.
    std::string body = text;
    const int result = Request(url, body, names, values, basicUser, basicPassword, proxyUser, proxyPassword,
                               serverUser, serverPassword, headers, verb);
    // The answer is made valid UTF-8 before the caller sees it.
    if (result == kOk) text = Utf8Lenient(body);
    return result;
}

int SendServiceRequest(std::string_view url, std::string& text, const std::vector<std::string>& names,
                       const std::vector<std::string>& values, std::string_view basicUser,
                       std::string_view basicPassword, std::string_view proxyUser,
                       std::string_view proxyPassword, std::string_view serverUser,
                       std::string_view serverPassword, std::string_view headers, std::string_view verb,
                       const CCancelToken* cancel) {
    CTicketFunc func;
    func.SetCancel(cancel);
    const int result = func.RequestText(url, text, names, values, basicUser, basicPassword, proxyUser,
                                        proxyPassword, serverUser, serverPassword, headers, verb);
    // On failure, text is replaced by the diagnostic, which may be empty.
    if (result != CTicketFunc::kOk) {
        text = func.GetDiagnosticText();
        return result;
    }
    // A successful but empty answer gets its own code.
    return text.empty() ? CTicketFunc::kEmptyAnswer : CTicketFunc::kOk;
}

// Sends the first length bytes of workBuffer_ and, on success, refills workBuffer_ with the
// answer.
int CTicketFunc::PostEnvelope(std::string_view url, std::size_t length, std::string_view proxyUser,
                              std::string_view proxyPassword, std::size_t& responseLength) {
    try {
        // Refused before any network work.
        if (length > workBuffer_.size()) return kRequestFailed;
        Exchange exchange;
        exchange.url = std::string(url);
        exchange.verb = "POST";
        exchange.headers = kEnvelopeHeaders;
        exchange.body = reinterpret_cast<const char*>(workBuffer_.data());
        exchange.bodyLength = length;
        // The pair is the proxy's: a server asking for credentials gets none of them.
        exchange.proxyUser = proxyUser;
        exchange.proxyPassword = proxyPassword;
        // Answers larger than kEnvelopeBuffer end in kReadFailed.
        exchange.limit = kEnvelopeBuffer;
        exchange.statusIsResult = true;
        const int result = Perform(exchange);
        if (result != kOk) return result;
        workBuffer_.assign(exchange.response.begin(), exchange.response.end());
        responseLength = workBuffer_.size();
        return kOk;
    } catch (const std::exception&) {
        return kException;
    }
}

std::string CTicketFunc::AcceptHeaderForUrl(std::string_view url) {
    const std::size_t dot = url.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : url.substr(dot + 1);
    const char* accept = nullptr;
    if (extension == "exe" || extension == "bin") {
        accept = "application/octet-stream";
    } else if (extension == "zip") {
        accept = "application/zip";
    } else if (extension == "jpg" || extension == "jpeg") {
        accept = "image/jpeg";
    } else if (extension == "mp3" || extension == "mpg" || extension == "mpeg") {
        accept = "image/mpeg";
    } else if (extension == "pdf") {
        accept = "application/pdf";
    } else if (extension == "txt" || extension == "log" || extension == "ini" || extension == "inf") {
        accept = "text/*";
    } else {
        // Any address containing "prs" is treated as a zip archive.
        accept = url.find("prs") != std::string_view::npos ? "application/zip" : "text/*";
    }
    return std::string("Accept: ") + accept + "\r\nUser-Agent: TFunc\r\n";
}

// With toUtf8, a UTF-16 declaration becomes UTF-8; without it, the reverse.
void CTicketFunc::SetEncodingDeclaration(std::string& text, bool toUtf8) {
    // Only the declaration at the start of the document is touched (after a byte order mark).
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0) return;
    // The declaration runs from "<?xml" up to, but not including, "?>".
    const std::size_t end = text.find("?>", start);
    if (end == std::string::npos) return;
    std::string declaration = text.substr(start, end - start);

    const std::string upper = toUtf8 ? "encoding=\"UTF-16\"" : "encoding=\"UTF-8\"";
    const std::string lower = toUtf8 ? "encoding=\"utf-16\"" : "encoding=\"utf-8\"";
    const std::string wanted = toUtf8 ? "encoding=\"UTF-8\"" : "encoding=\"UTF-16\"";
    // The search resumes after the inserted text, so a replacement is never scanned again.
    auto replaceAll = [&declaration, &wanted](const std::string& from) {
        bool replaced = false;
        for (std::size_t at = declaration.find(from); at != std::string::npos;
             at = declaration.find(from, at + wanted.size())) {
            declaration.replace(at, from.size(), wanted);
            replaced = true;
        }
        return replaced;
    };
    // Only the all-upper and all-lower spellings are matched; the lower one is tried only when the
    // upper one was absent.
    if (!replaceAll(upper) && !replaceAll(lower)) {
        // Any other "encoding" anywhere in the text is left alone: a declaration with
        // encoding="ISO-8859-1" stays unchanged.
        if (text.find("encoding") != std::string::npos) return;
        // A blank keeps the declaration well-formed when the last attribute ends right before "?>".
        const char last = declaration.back();
        if (last != ' ' && last != '\t' && last != '\r' && last != '\n') declaration += ' ';
        declaration += wanted;
    }
    text.replace(start, end - start, declaration);
}

}  // namespace wendra
