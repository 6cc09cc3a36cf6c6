#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wendra {

class IFileGrowth;

// Fetches one URL into one local file over HTTP or HTTPS (libcurl, one synchronous exchange per
// request). Bytes are only ever appended to the local file; its existing length is the resume point.
//
// What goes over the wire: a GET carrying, besides the Host line the protocol requires, exactly the
// header lines "accept:", "user-agent:" and, for ranged requests, "range:", in this order; HTTP/1.1,
// so that the requests of one download share a kept-alive connection. Redirects are never followed
// automatically; server and proxy credentials are sent only after a 401 resp. 407, once each. Without
// SetProxy the proxy comes from the environment (http_proxy, https_proxy, no_proxy, all_proxy as libcurl
// reads them). TLS certificates are verified; only http and https are allowed.
//
// Every operation returns a result code (kResultOk = 1 is success) and leaves a text in the
// caller's errorText: "HTTP <status>" for an unhandled status, the Location value for a redirect
// (302), "(<errno>) <message>" for system errors, "{<curl code>} <message>" for client errors,
// empty for the codes that have no text (211, 220, 228, 229, 235 to 239, 242).
//
// One object is used by one thread at a time; the progress handler and the caller's CProgress run
// on that thread between two pieces of the body, and Idle about once a second while none arrive.
class CDownloadFile {
public:
    // --- result codes (lastResult and return values) ---
    static constexpr int kResultNone = -1;                  // nothing done yet
    static constexpr int kResultHttpStatus = 0;             // status >= 300 without a handling of its own
    static constexpr int kResultOk = 1;                     // success
    static constexpr int kResultBadUrl = 201;               // URL unparseable or not http/https
    static constexpr int kResultNoRequest = 202;            // the client gave no request
    static constexpr int kResultHeadersNotAdded = 203;      // request headers could not be set
    static constexpr int kResultProxyUserNotSet = 204;      // after a 407
    static constexpr int kResultProxyPasswordNotSet = 205;  // after a 407
    static constexpr int kResultNoStatus = 208;             // no status code in the response
    static constexpr int kResultFileOpen = 209;             // local file cannot be opened for appending
    static constexpr int kResultReadFailed = 210;           // reading the body failed
    static constexpr int kResultSizeMismatch = 211;         // fewer or more bytes than expected in total
    static constexpr int kResultCancelled = 212;            // the progress handler answered false
    static constexpr int kResultNoSession = 213;
    static constexpr int kResultNoConnection = 214;
    static constexpr int kResultException = 215;   // Download ended by an exception (also: file write error)
    static constexpr int kResultUserNotSet = 216;  // after a 401
    static constexpr int kResultPasswordNotSet = 217;      // after a 401
    static constexpr int kResultRangeRequestFailed = 218;  // request of a resumed/ranged download not opened
    static constexpr int kResultZeroSize = 220;            // total size 0 (no Content-Length)
    static constexpr int kResultProxyRefused = 221;        // second 407
    static constexpr int kResultServerRefused = 222;       // second 401
    static constexpr int kResultSendFailed = 223;          // client failed before the response arrived
    static constexpr int kResultProxyAuthMissing = 224;    // 407 without proxy credentials
    static constexpr int kResultServerAuthMissing = 225;   // 401 without server credentials
    static constexpr int kResultOpenRequestException = 226;
    static constexpr int kResultNoChunkSize = 228;     // MultiRequestDownload without chunkSize
    static constexpr int kResultNoExpectedSize = 229;  // MultiRequestDownload without expectedSize
    static constexpr int kResultSessionException = 230;
    static constexpr int kResultConnectionException = 231;
    static constexpr int kResultSessionInUse = 232;
    static constexpr int kResultConnectionInUse = 233;
    static constexpr int kResultNoRange = 235;        // no further range (local file longer than total)
    static constexpr int kResultBadRange = 236;       // range text cannot be formed (local file too long)
    static constexpr int kResultRangeLength = 237;    // Content-Length of a range response != range
    static constexpr int kResultRangeReceived = 238;  // bytes of a range != its Content-Length
    static constexpr int kResultRangeNoLength = 239;  // range response without Content-Length
    static constexpr int kResultMultiSetupException = 240;
    static constexpr int kResultMultiException = 241;  // exception (or file write error) in the range loop
    // A resumed or ranged request answered without the requested range (status 200 for a range that
    // does not start at 0, a Content-Range or Content-Length that does not match). Nothing of that
    // response is written to the file.
    static constexpr int kResultRangeIgnored = 242;
    static constexpr int kResultSendTimeout = 245;     // time-out before the response headers arrived
    static constexpr int kResultReceiveTimeout = 246;  // time-out while reading the body
    static constexpr int kResultRedirect = 302;        // redirected twice; errorText = Location
    static constexpr int kResultForbidden = 403;
    static constexpr int kResultNotFound = 404;

    static constexpr std::uint32_t kDefaultTimeoutMs = 120000;
    static constexpr std::uint64_t kDefaultChunkSize = 10485760;  // 10 MiB
    static constexpr std::uint64_t kMaxErrorBody = 1048576;       // body of a status >= 300 kept in memory

    // The caller's callback. Answer true to go on, false to cancel the transfer (code 212).
    class CProgress {
    public:
        virtual ~CProgress() = default;
        // done: bytes of the file now on disk (earlier runs included); total: size of the file;
        // bytesPerSecond: speed of the newest measuring interval; secondsRemaining: estimate from
        // the average of the last ten intervals (0 while unknown).
        virtual bool OnProgress(std::uint64_t done, std::uint64_t total, std::uint32_t bytesPerSecond,
                                std::uint32_t secondsRemaining) = 0;
    };

    // Receives the events of a transfer: Start once per download, Progress per received piece (after
    // the piece is stored), Finish when a body ends or a transfer is cancelled. The base does
    // nothing and answers true; false from Progress cancels the transfer.
    class CProgressHandler {
    public:
        explicit CProgressHandler(CProgress* progress = nullptr) : progress_(progress) {}
        virtual ~CProgressHandler() { progress_ = nullptr; }
        CProgressHandler(const CProgressHandler&) = delete;
        CProgressHandler& operator=(const CProgressHandler&) = delete;

        virtual bool Start(std::uint64_t bytesToLoad, std::uint64_t bytesBefore, std::uint64_t bytesTotal);
        virtual bool Progress(std::uint32_t bytesReceived);
        virtual bool Finish();
        // Called about once a second while a request waits for bytes (a slow server, a stall), so
        // that a stop is noticed then too; false cancels. The default reports a piece of 0 bytes.
        virtual bool Idle();

        CProgress* GetProgress() const { return progress_; }

    protected:
        CProgress* progress_;  // not owned
    };

    // Defined in download/ProgressHandlerDefault.h and download/DownloadSpeedCalculator.h.
    class CProgressHandlerDefault;
    class CDownloadSpeedCalculator;
    class CDownloadSpeedCalculatorDefault;

    // Milliseconds of a monotonic clock; tests pass a fake one to CProgressHandlerDefault.
    using TickSource = std::function<std::uint64_t()>;
    static std::uint64_t SteadyTickMs();

    CDownloadFile();
    virtual ~CDownloadFile();
    CDownloadFile(const CDownloadFile&) = delete;
    CDownloadFile& operator=(const CDownloadFile&) = delete;

    // --- downloads ---

    // Single request with resume. With probeSize (default) a first unranged GET learns the total
    // from its Content-Length: without a local file its body is the download; with a complete
    // local file its body is not read and nothing else is sent; with a partial local file a second
    // GET asks for "bytes=<length>-<total-1>". Without probeSize the total is expectedSize.
    // progress may be null (the handler installed before stays); otherwise a new owned
    // CProgressHandlerDefault around it replaces the handler.
    int Download(const std::string& url, const std::filesystem::path& localPath, std::string& errorText,
                 CProgress* progress);
    // Ranged GETs of chunkSize bytes from the local file's length to expectedSize, on one connection
    // where the server keeps it. Needs chunkSize and expectedSize (228, 229). A complete local file
    // costs no request.
    int MultiRequestDownload(const std::string& url, const std::filesystem::path& localPath,
                             std::string& errorText, CProgress* progress);
    // Whether a failed download may be retried at newUrl: code 302 after a real redirect status,
    // and newUrl is originalUrl with "http://" upgraded to "https://" (compared without case).
    bool IsHttpsUpgradeRedirect(int code, const std::string& originalUrl, const std::string& newUrl) const;
    // The download strategy for one file: MultiRequestDownload when multiRequestEnabled, else
    // Download; one retry with Download at the Location of an http -> https upgrade redirect; after
    // 245, 246 or 403 with expectedSize known, MultiRequestDownload from the bytes on disk. Logs
    // "DownloadMode : Redirect + Multi", "DownloadMode : Multi" or "DownloadMode : Redirect" at INFO
    // when a mode was used. Only the first download gets progress; later ones keep its handler.
    int DownloadWithStrategy(const std::string& url, const std::filesystem::path& localPath,
                             std::string& errorText, CProgress* progress);

    // --- settings (before the first download) ---

    // Named proxy ("host:port" or "http://host:port") instead of the environment's; bypass is a list
    // of hosts separated by ';', ',' or white space. An empty server returns to the environment.
    void SetProxy(std::string server, std::string bypass = {});
    void SetProxyCredentials(std::string user, std::string password);
    void SetServerCredentials(std::string user, std::string password);
    void SetAgent(std::string agent) { agent_ = std::move(agent); }
    void SetExpectedSize(std::uint64_t size) { expectedSize_ = size; }
    void SetProbeSize(bool probe) { probeSize_ = probe; }
    void SetMultiRequestEnabled(bool enabled) { multiRequestEnabled_ = enabled; }
    void SetChunkSize(std::uint64_t size) { chunkSize_ = size; }
    // Connect time-out, and the longest pause of the exchange once connected: waiting for the
    // response headers gives 245, a stalled body 246. 0: no stall limit, libcurl's connect time-out.
    void SetTimeoutMs(std::uint32_t ms) { timeoutMs_ = ms; }
    // Highest average receive speed of a transfer in bytes per second; 0: unlimited.
    void SetMaxReceiveSpeed(std::uint64_t bytesPerSecond) { maxReceiveSpeed_ = bytesPerSecond; }
    std::uint64_t GetMaxReceiveSpeed() const { return maxReceiveSpeed_; }
    // Trust these CA certificates (PEM file) instead of the system's bundle; empty = system's.
    void SetCaFile(std::filesystem::path caFile) { caFile_ = std::move(caFile); }
    // Installs a handler the object owns / does not own; replaces (and deletes an owned) earlier one.
    void SetProgressHandler(std::unique_ptr<CProgressHandler> handler);
    void SetProgressHandler(CProgressHandler* handler);
    CProgressHandler* GetProgressHandler() const { return progressHandler_; }
    // Told how far the local file is written, on this object's thread (may be null; not owned).
    void SetFileGrowth(IFileGrowth* growth) { fileGrowth_ = growth; }
    void SetRedirectMode(bool on) { redirectMode_ = on; }
    void SetMultiMode(bool on) { multiMode_ = on; }

    // --- readers ---

    int GetLastResult() const { return lastResult_; }
    std::uint32_t GetLastHttpStatus() const { return lastHttpStatus_; }
    const std::string& GetLastErrorText() const { return lastErrorText_; }
    // The last response (captured after every exchange, also of failures).
    std::uint32_t GetResponseStatus() const { return responseStatus_; }
    // Raw header block: status line and header lines, each ended by CR LF, then an empty line.
    const std::string& GetResponseHeaders() const { return responseHeaders_; }
    const std::string& GetResponseContentType() const { return responseContentType_; }
    std::uint64_t GetResponseContentLength() const { return responseContentLength_; }
    // Body of a response with status >= 300, at most kMaxErrorBody bytes.
    const std::string& GetResponseBody() const { return responseBody_; }
    bool GetRedirectMode() const { return redirectMode_; }
    bool GetMultiMode() const { return multiMode_; }
    bool GetMultiRequestEnabled() const { return multiRequestEnabled_; }
    std::uint64_t GetExpectedSize() const { return expectedSize_; }
    std::uint64_t GetChunkSize() const { return chunkSize_; }
    std::uint32_t GetTimeoutMs() const { return timeoutMs_; }
    const std::string& GetAgent() const { return agent_; }

    // --- helpers (virtual where callers may specialise them) ---

    // Value of the accept header by the URL's ending (".exe"/".bin" octet-stream, ".zip", ".jpg",
    // ".jpeg", ".mp3"/".mpg"/".mpeg", ".pdf"; "text/*" otherwise).
    virtual std::string GetAcceptType(std::string_view url) const;
    // Next inclusive range from position: false when position > total; last = min(position + chunk,
    // total) - 1.
    virtual bool NextRange(std::uint64_t position, std::uint64_t total, std::uint64_t chunk,
                           std::uint64_t& first, std::uint64_t& last) const;
    // "(<code>) <message>" of an errno value, "(<code>)" when the system has no text.
    virtual bool FormatSystemError(int code, std::string& text) const;
    // Clears redirectMode and multiMode.
    virtual void ResetModes();
    // Length of a regular file that can be opened for reading; false otherwise.
    virtual bool GetLocalFileSize(const std::filesystem::path& path, std::uint64_t& size) const;

    // One line per header name in a CR LF separated text without final CR LF: replaces the value of
    // an existing line (name compared without case) or appends "name: value". False on empty name.
    static bool SetHeader(std::string& headers, std::string_view name, std::string_view value);
    // "bytes=<first>-<last>"; false when first > last.
    static bool FormatRange(std::string& text, std::uint64_t first, std::uint64_t last);

    // Internal: the requests of one download on a libcurl handle (download/DownloadExchange.h).
    class CExchange;

private:
    int DownloadImpl(const std::string& url, const std::filesystem::path& localPath, std::string& errorText);
    int MultiRequestImpl(const std::string& url, const std::filesystem::path& localPath,
                         std::string& errorText, std::uint64_t total, std::uint64_t existing);
    void InstallHandlerFor(CProgress* progress);
    void ReportComplete(std::uint64_t total);
    void ClearResponse();

    std::string proxyServer_;
    std::string proxyBypass_;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::string serverUser_;
    std::string serverPassword_;
    std::string agent_ = "Wendra";
    std::uint32_t responseStatus_ = 0;
    std::string responseContentType_;
    std::uint64_t responseContentLength_ = 0;
    std::string responseHeaders_;
    std::string responseBody_;
    int lastResult_ = kResultNone;
    std::uint32_t lastHttpStatus_ = 200;
    std::string lastErrorText_;
    CProgressHandler* progressHandler_ = nullptr;
    std::unique_ptr<CProgressHandler> ownedHandler_;  // set when progressHandler_ is owned
    IFileGrowth* fileGrowth_ = nullptr;
    bool redirectMode_ = false;
    bool multiMode_ = false;
    std::uint32_t timeoutMs_ = kDefaultTimeoutMs;
    bool multiRequestEnabled_ = false;
    std::uint64_t expectedSize_ = 0;
    bool probeSize_ = true;
    std::uint64_t chunkSize_ = kDefaultChunkSize;
    std::uint64_t maxReceiveSpeed_ = 0;
    std::filesystem::path caFile_;
};

}  // namespace wendra
