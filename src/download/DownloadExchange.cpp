/*
 * Drives one libcurl easy handle through a series of HTTP GET requests for a single download. Open
 * checks the URL and sets every option, and SetHeaders installs the request lines. SendAndCheck
 * then loops over PerformOnce, repeating once for a redirect and once each for a 401 or 407
 * answer. During curl_easy_perform the static callbacks forward to OnHeader, OnBody,
 * OnTransferInfo and OnPrerequest, which fill the per-response state that BeginResponse resets.
 * The first body piece, or the end of a bodiless response, calls DecideBody, which asks the
 * caller's Decide for a BodyPlan. Abort reasons recorded inside callbacks become result codes
 * after perform returns, and FinishFile closes the output file.
 */
#include "download/DownloadExchange.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>

#include "download/DownloadText.h"
#include "download/TransportLog.h"

namespace wendra {

namespace {

// Default receive buffer size, used when no speed limit is set and as the upper bound when one is.
constexpr long kReceiveBufferSize = 512 * 1024;

// libcurl reads up to 100 buffers in a row before its speed limit gets a say: with a limit, a
// buffer of a hundredth of the rate keeps such a burst to about a second's worth.
long ReceiveBufferSize(std::uint64_t maxReceiveSpeed) {
    constexpr long kSmallest = 16 * 1024;
    if (maxReceiveSpeed == 0) return kReceiveBufferSize;
    // Example: a limit of 10,485,760 bytes per second gives a share of 104,857, which is returned
    // as is; a limit of 1,048,576 gives 10,485, which is raised to 16 KiB.
    const std::uint64_t share = maxReceiveSpeed / 100;
    if (share < static_cast<std::uint64_t>(kSmallest)) return kSmallest;
    if (share > static_cast<std::uint64_t>(kReceiveBufferSize)) return kReceiveBufferSize;
    return static_cast<long>(share);
}
// Cap on one response's header block; OnHeader aborts the transfer once the block would grow past
// it.
constexpr std::size_t kMaxHeaderBlock = 256 * 1024;
// Marker of PerformOnce: a response of 300 or more arrived and waits for its handling.
constexpr int kStatusToHandle = -1000;
// How long no body piece may arrive before the progress handler is asked whether to go on.
constexpr std::uint64_t kIdleCheckMs = 500;

// True for the empty line that ends a header block, with or without its CR.
bool LineIsBlank(std::string_view line) {
    return line == "\r\n" || line == "\n";
}

// Returns the number after the first space only when from_chars reads exactly three digits; no
// space, no digits or a longer number such as "HTTP/1.1 2060" gives 0, which callers treat as "no
// final status".
std::uint32_t ParseStatusLine(std::string_view block) {
    // "HTTP/1.1 206 Partial Content"
    const auto space = block.find(' ');
    if (space == std::string_view::npos) return 0;
    std::uint32_t status = 0;
    const char* begin = block.data() + space + 1;
    const char* end = block.data() + block.size();
    const auto [ptr, ec] = std::from_chars(begin, end, status);
    if (ec != std::errc() || ptr - begin != 3) return 0;
    return status;
}

// CURLAUTH_BASIC when the challenges offer Basic (answered in the next request itself), else let
// libcurl choose among what the server offers.
unsigned long AuthFor(const std::string& block, std::string_view headerName) {
    // Walks the block line by line. A line counts only when the name, matched without case, is
    // followed directly by a colon and its trimmed value starts with basic. The CR kept at each
    // line's end does not affect the prefix test.
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find('\n', pos);
        if (end == std::string::npos) end = block.size();
        const std::string_view line(block.data() + pos, end - pos);
        pos = end + 1;
        // The size test also keeps the index of the colon inside the line.
        if (line.size() <= headerName.size() || line[headerName.size()] != ':') continue;
        if (!EqualsNoCase(line.substr(0, headerName.size()), headerName)) continue;
        if (StartsWithNoCase(Trim(line.substr(headerName.size() + 1)), "basic")) return CURLAUTH_BASIC;
    }
    return CURLAUTH_ANY;
}

}  // namespace

CDownloadFile::CExchange::CExchange(CDownloadFile& owner) : owner_(owner) {}

CDownloadFile::CExchange::~CExchange() = default;

// Returns kResultBadUrl for an unparsable URL, an empty or missing host, or a scheme other than
// http or https. It returns kResultSessionException when libcurl or the handle cannot be
// initialised and kResultConnectionException when any option is refused. https_ is set on the way.
int CDownloadFile::CExchange::Open(const std::string& url, std::string& errorText) {
    if (!EnsureCurlInitialised()) {
        errorText = FormatClientError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
        owner_.lastErrorText_ = errorText;
        return kResultSessionException;
    }
    // The URL must name an http or https server.
    CurlUrlPtr parsed(curl_url());
    // CURLU_PATH_AS_IS keeps dot segments in the path, matching CURLOPT_PATH_AS_IS set on the
    // handle below.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return kResultBadUrl;
    char* rawScheme = nullptr;
    char* rawHost = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK) return kResultBadUrl;
    // Each libcurl string is owned right after its get, so every later return frees it.
    CurlStringPtr scheme(rawScheme);
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK) return kResultBadUrl;
    CurlStringPtr host(rawHost);
    if (host == nullptr || *host == '\0') return kResultBadUrl;
    if (EqualsNoCase(scheme.get(), "https")) {
        https_ = true;
    } else if (!EqualsNoCase(scheme.get(), "http")) {
        return kResultBadUrl;
    }
    // Credentials in the address are not used: they go out only as the answer to a challenge.
    if (curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        return kResultBadUrl;
    }
    // The handle is pointed at this object through CURLOPT_CURLU below, so the parsed URL with
    // credentials and fragment removed is what gets requested.
    url_ = std::move(parsed);

    curl_.reset(curl_easy_init());
    if (!curl_) {
        errorText = FormatClientError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
        owner_.lastErrorText_ = errorText;
        return kResultSessionException;
    }
    CURL* c = curl_.get();
    CURLcode rc = CURLE_OK;
    // Keeps only the first failing code; later setopt calls still run but cannot overwrite it, so
    // one check after all options is enough.
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK) rc = result;
    };
    set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_));
    set(curl_easy_setopt(c, CURLOPT_CURLU, url_.get()));
    set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L));
    set(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(c, CURLOPT_BUFFERSIZE, ReceiveBufferSize(owner_.maxReceiveSpeed_)));
    // Only the connect phase gets a libcurl time-out; OnTransferInfo's stall check covers the time
    // after the request has gone out.
    if (owner_.timeoutMs_ > 0) {
        set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(owner_.timeoutMs_)));
    }
    set(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CExchange::HeaderCallback));
    set(curl_easy_setopt(c, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CExchange::WriteCallback));
    set(curl_easy_setopt(c, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CExchange::TransferInfoCallback));
    set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, this));
    set(curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &CExchange::PrerequestCallback));
    set(curl_easy_setopt(c, CURLOPT_PREREQDATA, this));
    if (!owner_.proxyServer_.empty()) {
        set(curl_easy_setopt(c, CURLOPT_PROXY, owner_.proxyServer_.c_str()));
        // bypass is a local string; libcurl copies string options, so it may go out of scope after
        // the call.
        const std::string bypass = ProxyBypassList(owner_.proxyBypass_);
        set(curl_easy_setopt(c, CURLOPT_NOPROXY, bypass.c_str()));
    }
    if (owner_.maxReceiveSpeed_ > 0)
        set(curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE,
                             static_cast<curl_off_t>(owner_.maxReceiveSpeed_)));
    if (!owner_.caFile_.empty()) set(curl_easy_setopt(c, CURLOPT_CAINFO, owner_.caFile_.c_str()));
    // One failed option fails the whole Open, and libcurl's text for the first failing code is
    // reported.
    if (rc != CURLE_OK) {
        errorText = FormatClientError(rc, curl_easy_strerror(rc));
        owner_.lastErrorText_ = errorText;
        return kResultConnectionException;
    }
    return kResultOk;
}

bool CDownloadFile::CExchange::SetHeaders(const std::string& headerText) {
    if (!curl_) return false;
    CurlSlistPtr list;
    std::size_t pos = 0;
    while (pos <= headerText.size()) {
        std::size_t end = headerText.find("\r\n", pos);
        if (end == std::string::npos) end = headerText.size();
        if (end > pos) {
            const std::string line = headerText.substr(pos, end - pos);
            curl_slist* grown = curl_slist_append(list.get(), line.c_str());
            if (grown == nullptr) return false;
            (void)list.release();
            list.reset(grown);
        }
        // Skips the CR LF; after the last line pos becomes size() + 2 and the loop ends, and a
        // trailing CR LF only adds an empty segment that is skipped.
        pos = end + 2;
    }
    if (curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, list.get()) != CURLE_OK) return false;
    // Kept as a member because libcurl reads the list during every later perform on this handle.
    headers_ = std::move(list);
    return true;
}

std::optional<std::string> CDownloadFile::CExchange::FindHeader(std::string_view name) const {
    return FindHeaderValue(block_, name);
}

// Returns PerformOnce's code directly unless a status of 300 or more came back. For such a status,
// errorText carries the formatted status, and the status chooses between a repeat and a final
// code. Options set for authentication stay on the handle for the following requests of the
// series.
int CDownloadFile::CExchange::SendAndCheck(const Decide& decide, std::string& errorText) {
    if (!curl_) return kResultNoConnection;
    bool redirected = false;
    bool serverAnswered = false;
    bool proxyAnswered = false;
    CURL* c = curl_.get();
    // At most one repeat for a redirect and one answer each for server and proxy.
    for (;;) {
        errorText.clear();
        const int code = PerformOnce(decide, errorText);
        if (code != kStatusToHandle) return code;

        const std::uint32_t status = status_;
        errorText = FormatHttpStatus(status);
        switch (status) {
            case 301:
            case 302:
            case 303:
            case 307:
                // The second redirect in one call ends with kResultRedirect and errorText holding
                // the Location value, or empty when there is none.
                if (!redirected) {
                    redirected = true;
                    continue;
                }
                errorText = FindHeader("location").value_or(std::string());
                return kResultRedirect;
            case 401: {
                if (serverAnswered) return kResultServerRefused;
                // Only when both user and password are empty is a 401 reported as missing
                // credentials; one of them alone is still sent.
                if (owner_.serverUser_.empty() && owner_.serverPassword_.empty()) {
                    owner_.lastResult_ = kResultServerAuthMissing;
                    return kResultServerAuthMissing;
                }
                // Basic when the challenge offers it, so the repeated request carries the
                // credentials at once; otherwise libcurl negotiates among the offered schemes.
                const unsigned long auth = AuthFor(block_, "www-authenticate");
                if (curl_easy_setopt(c, CURLOPT_HTTPAUTH, auth) != CURLE_OK ||
                    curl_easy_setopt(c, CURLOPT_USERNAME, owner_.serverUser_.c_str()) != CURLE_OK) {
                    owner_.lastResult_ = kResultUserNotSet;
                    return kResultUserNotSet;
                }
                if (curl_easy_setopt(c, CURLOPT_PASSWORD, owner_.serverPassword_.c_str()) != CURLE_OK) {
                    return kResultPasswordNotSet;
                }
                serverAnswered = true;
                continue;
            }
            case 403:
                return kResultForbidden;
            case 404:
                return kResultNotFound;
            case 407: {
                if (proxyAnswered) return kResultProxyRefused;
                if (owner_.proxyUser_.empty() && owner_.proxyPassword_.empty())
                    return kResultProxyAuthMissing;
                const unsigned long auth = AuthFor(block_, "proxy-authenticate");
                if (curl_easy_setopt(c, CURLOPT_PROXYAUTH, auth) != CURLE_OK ||
                    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, owner_.proxyUser_.c_str()) != CURLE_OK) {
                    return kResultProxyUserNotSet;
                }
                if (curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, owner_.proxyPassword_.c_str()) != CURLE_OK) {
                    return kResultProxyPasswordNotSet;
                }
                owner_.lastResult_ = kResultOk;
                proxyAnswered = true;
                continue;
            }
            default:
                // Every other status of 300 or more, for example 500, ends with kResultHttpStatus
                // and the formatted status in errorText.
                return kResultHttpStatus;
        }
    }
}

// Resets everything one perform fills in, so a repeated request starts with an empty header block,
// no plan and no abort reason; the handle, its options and the header list stay.
void CDownloadFile::CExchange::BeginResponse() {
    block_.clear();
    blockComplete_ = false;
    prerequested_ = false;
    finalHeaders_ = false;
    decided_ = false;
    status_ = 0;
    contentLength_.reset();
    plan_ = BodyPlan{};
    abort_ = Abort::kNone;
    abortText_.clear();
    received_ = 0;
    errorBuffer_[0] = '\0';
}

// Runs one curl_easy_perform and maps its CURLcode, the callbacks' abort reason and the decision
// state to one result. kStatusToHandle means a decided status of 300 or more that SendAndCheck
// must act on. Every other path goes through FinishFile.
int CDownloadFile::CExchange::PerformOnce(const Decide& decide, std::string& errorText) {
    BeginResponse();
    // decide_ is set only for the duration of perform, so OnBody can call DecideBody from inside
    // libcurl.
    decide_ = &decide;
    lastActivityMs_ = SteadyTickMs();
    lastIdleCheckMs_ = lastActivityMs_;
    const CURLcode rc = curl_easy_perform(curl_.get());
    decide_ = nullptr;

    // A proxy that refused the tunnel answered in place of the server.
    long connectCode = 0;
    // When a proxy refuses the tunnel, perform fails, but the proxy's complete header block is
    // already in block_; deciding on it lets SendAndCheck handle a 407 like a server's answer.
    if (rc != CURLE_OK && !decided_ &&
        curl_easy_getinfo(curl_.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK &&
        connectCode >= 300 && blockComplete_) {
        abort_ = Abort::kNone;
        if (!DecideBody(decide)) return FinishFile(kResultSendFailed, errorText);
        return kStatusToHandle;
    }
    // A response without body: decide now (a failure to open the file is kept in abort_).
    if (rc == CURLE_OK && !decided_ && blockComplete_ && ParseStatusLine(block_) >= 200) DecideBody(decide);
    // The status decides; a body cut short or stalled does not matter for it.
    if (decided_ && status_ >= 300) return kStatusToHandle;

    int code = kResultOk;
    switch (abort_) {
        case Abort::kNone:
            // CURLE_PARTIAL_FILE after a decision counts as success here; the callers compare
            // Received() with the planned length and catch a short body there.
            if (rc == CURLE_OK || (rc == CURLE_PARTIAL_FILE && decided_)) {
                // A plan to stop holds also when there was no body to stop.
                if (decided_ && plan_.kind == BodyPlan::Kind::kStop) code = plan_.code;
                break;
            }
            if (rc == CURLE_OPERATION_TIMEDOUT) {
                // finalHeaders_ separates a failure while sending or waiting for the answer from
                // one while the body was arriving.
                code = finalHeaders_ ? kResultReceiveTimeout : kResultSendTimeout;
            } else {
                code = finalHeaders_ ? kResultReadFailed : kResultSendFailed;
            }
            errorText = ClientErrorText(rc);
            LogTransportFailure(curl_.get(), rc, errorBuffer_);
            break;
        case Abort::kStopped:
            code = plan_.code;
            break;
        case Abort::kBufferFull:
            break;
        case Abort::kCancelled:
            code = kResultCancelled;
            break;
        case Abort::kFileOpen:
            code = kResultFileOpen;
            errorText = abortText_;
            break;
        case Abort::kFileWrite:
        case Abort::kException:
            code = kResultException;
            errorText = abortText_;
            break;
        case Abort::kOverLimit:
            code = kResultSizeMismatch;
            break;
        case Abort::kHeadersTooLarge:
            code = kResultSendFailed;
            errorText = abortText_;
            break;
        case Abort::kStalled:
            code = finalHeaders_ ? kResultReceiveTimeout : kResultSendTimeout;
            errorText = abortText_;
            break;
    }
    if (!errorText.empty()) owner_.lastErrorText_ = errorText;

    // Success without any decision means that no header block with a status of 200 or more ever
    // completed.
    if (code == kResultOk && !decided_) {
        // The transfer ended without any response.
        code = kResultNoStatus;
        owner_.FormatSystemError(EPROTO, errorText);
        owner_.lastErrorText_ = errorText;
    }
    return FinishFile(code, errorText);
}

// Closes the output file when one was opened; a close failure turns only a success into
// kResultException. The handler's Finish runs only when a file was open and the result is success
// or cancellation.
int CDownloadFile::CExchange::FinishFile(int code, std::string& errorText) {
    if (file_.IsOpen()) {
        if (!file_.Close() && code == kResultOk) {
            code = kResultException;
            errorText = FormatFileError(file_.Error());
            owner_.lastErrorText_ = errorText;
        }
        CProgressHandler* handler = owner_.progressHandler_;
        if (handler != nullptr && (code == kResultOk || code == kResultCancelled)) handler->Finish();
    }
    return code;
}

// Called once per response: at the first body piece, or by PerformOnce after perform. It copies
// status, headers, content type and length into the owner's response fields for every status, but
// asks decide only for statuses from 200 to 299. It returns false only when the planned file
// cannot be opened.
bool CDownloadFile::CExchange::DecideBody(const Decide& decide) {
    decided_ = true;
    status_ = ParseStatusLine(block_);
    contentLength_ = ParseContentLength(FindHeader("content-length"));
    // Capture the response.
    owner_.lastHttpStatus_ = status_;
    owner_.responseStatus_ = status_;
    owner_.responseHeaders_ = block_;
    owner_.responseContentType_ = FindHeader("content-type").value_or(std::string());
    owner_.responseContentLength_ = contentLength_.value_or(0);
    // Emptied here so that OnBody collects only this response's error body.
    owner_.responseBody_.clear();
    if (status_ >= 300 || status_ < 200) return true;

    plan_ = decide(*this);
    // plan_.path is a pointer, so the path decide names must outlive the whole transfer.
    if (plan_.kind == BodyPlan::Kind::kToFile) {
        file_.SetGrowth(owner_.fileGrowth_);
        if (!file_.Open(*plan_.path)) {
            abort_ = Abort::kFileOpen;
            owner_.FormatSystemError(file_.Error(), abortText_);
            return false;
        }
    }
    return true;
}

// libcurl hands over one header line per call, status line included, for every response of the
// transfer, such as interim, proxy and final ones. A new status line starts a new block, so block_
// holds only the newest.
std::size_t CDownloadFile::CExchange::OnHeader(const char* data, std::size_t size) {
    lastActivityMs_ = SteadyTickMs();
    const std::string_view line(data, size);
    if (line.starts_with("HTTP/")) {
        block_.clear();
        blockComplete_ = false;
    }
    // Returning fewer bytes than given makes libcurl abort the transfer; the reason is kept for
    // PerformOnce.
    if (block_.size() + size > kMaxHeaderBlock) {
        abort_ = Abort::kHeadersTooLarge;
        abortText_ = FormatClientError(CURLE_WEIRD_SERVER_REPLY, "Response headers too large");
        return 0;
    }
    block_.append(line);
    if (LineIsBlank(line)) {
        blockComplete_ = true;
        // Only a block that arrives after the request went out and carries 200 or more marks the
        // final headers; a proxy's CONNECT answer or a 100 Continue does not.
        if (prerequested_ && ParseStatusLine(block_) >= 200) finalHeaders_ = true;
    }
    return size;
}

// Returning 0 makes libcurl stop with a write error. Each such return records its reason in
// abort_, which PerformOnce turns into the result code.
std::size_t CDownloadFile::CExchange::OnBody(const char* data, std::size_t size) {
    lastActivityMs_ = SteadyTickMs();
    if (!decided_ && !DecideBody(*decide_)) return 0;
    if (status_ >= 300) {
        // Kept for the report, bounded.
        std::string& body = owner_.responseBody_;
        // room cannot wrap, because the body is only ever appended up to kMaxErrorBody.
        const std::size_t room = static_cast<std::size_t>(kMaxErrorBody) - body.size();
        body.append(data, std::min(size, room));
        if (size > room) {
            abort_ = Abort::kBufferFull;
            return 0;
        }
        return size;
    }
    // A stop plan aborts at the first body byte, so nothing of an unwanted body is read further.
    if (plan_.kind == BodyPlan::Kind::kStop) {
        abort_ = Abort::kStopped;
        return 0;
    }
    std::size_t take = size;
    // Example: limit 1000, 900 already received, a piece of 300. take becomes 100, those bytes are
    // written, and the transfer then stops with kOverLimit, which PerformOnce reports as
    // kResultSizeMismatch.
    const bool overLimit = received_ + size > plan_.limit;
    if (overLimit) take = static_cast<std::size_t>(plan_.limit - received_);
    if (take > 0) {
        if (!file_.Append(std::span(reinterpret_cast<const std::uint8_t*>(data), take))) {
            abort_ = Abort::kFileWrite;
            abortText_ = FormatFileError(file_.Error());
            return 0;
        }
        received_ += take;
    }
    if (overLimit) {
        abort_ = Abort::kOverLimit;
        return 0;
    }
    // A body piece counts as the handler's check-in, so Idle is asked only while pieces stop
    // coming.
    lastIdleCheckMs_ = lastActivityMs_;
    CProgressHandler* handler = owner_.progressHandler_;
    if (handler != nullptr && !handler->Progress(static_cast<std::uint32_t>(take))) {
        abort_ = Abort::kCancelled;
        return 0;
    }
    return size;
}

// A non-zero return aborts the transfer; the reason is kept in abort_ and abortText_ for
// PerformOnce.
int CDownloadFile::CExchange::OnTransferInfo() {
    // Called at least once a second, also while no data comes: the buffered bytes reach the file.
    if (file_.IsOpen() && !file_.FlushIfDue()) {
        abort_ = Abort::kFileWrite;
        abortText_ = FormatFileError(file_.Error());
        return 1;
    }
    const std::uint64_t now = SteadyTickMs();
    // Body pieces give the handler its say; without them it is asked here, so that a stop
    // reaches a stalled request within about a second.
    CProgressHandler* handler = owner_.progressHandler_;
    // Example: last piece at 10,000 ms and a call at 10,600 ms: 600 is at least 500, so Idle is
    // asked and the next check waits until 11,100 ms.
    if (handler != nullptr && now - lastIdleCheckMs_ >= kIdleCheckMs) {
        lastIdleCheckMs_ = now;
        if (!handler->Idle()) {
            abort_ = Abort::kCancelled;
            return 1;
        }
    }
    const std::uint32_t timeoutMs = owner_.timeoutMs_;
    // Stall checking starts only once the request has gone out; before that, the connect time-out
    // set in Open applies. Example: a time-out of 30,000 ms, last activity at 100,000 ms and now
    // at 130,001 ms ends the transfer as stalled.
    if (timeoutMs == 0 || !prerequested_) return 0;
    if (now - lastActivityMs_ <= timeoutMs) return 0;
    abort_ = Abort::kStalled;
    abortText_ = FormatClientError(CURLE_OPERATION_TIMEDOUT,
                                   "No data for " + std::to_string(now - lastActivityMs_) + " ms (time-out " +
                                       std::to_string(timeoutMs) + " ms)");
    return 1;
}

int CDownloadFile::CExchange::OnPrerequest() {
    prerequested_ = true;
    // Sending the request counts as activity, so the stall time is measured from here and not from
    // the start of the connect.
    lastActivityMs_ = SteadyTickMs();
    return CURL_PREREQFUNC_OK;
}

std::string CDownloadFile::CExchange::ClientErrorText(CURLcode rc) const {
    return FormatClientError(rc, TransportReason(curl_.get(), rc, errorBuffer_));
}

// The callbacks run inside libcurl: nothing may escape them.

std::size_t CDownloadFile::CExchange::HeaderCallback(char* data, std::size_t size, std::size_t count,
                                                     void* self) {
    // A thrown exception becomes kResultException, with its message reported through abortText_.
    auto* exchange = static_cast<CExchange*>(self);
    try {
        return exchange->OnHeader(data, size * count);
    } catch (const std::exception& e) {
        exchange->abort_ = Abort::kException;
        exchange->abortText_ = e.what();
        return 0;
    }
}

std::size_t CDownloadFile::CExchange::WriteCallback(char* data, std::size_t size, std::size_t count,
                                                    void* self) {
    auto* exchange = static_cast<CExchange*>(self);
    try {
        return exchange->OnBody(data, size * count);
    } catch (const std::exception& e) {
        exchange->abort_ = Abort::kException;
        exchange->abortText_ = e.what();
        return 0;
    }
}

// libcurl's byte counts are ignored; activity is tracked through the header and body callbacks
// instead.
int CDownloadFile::CExchange::TransferInfoCallback(void* self, curl_off_t, curl_off_t, curl_off_t,
                                                   curl_off_t) {
    return static_cast<CExchange*>(self)->OnTransferInfo();
}

// The addresses and ports libcurl passes are ignored; only the moment of the call matters.
int CDownloadFile::CExchange::PrerequestCallback(void* self, char*, char*, int, int) {
    return static_cast<CExchange*>(self)->OnPrerequest();
}

}  // namespace wendra
