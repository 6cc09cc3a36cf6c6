/*
 * Implements the download entry points on top of CExchange. Download probes the size with one
 * request unless probing is off, then keeps the probe's body, resumes an existing local file with
 * a range request, or fetches the whole file. MultiRequestDownload fetches a file of known
 * expected size in chunk-sized ranges over one exchange. Each request's Decide callback checks the
 * answer's status, length and Content-Range before any byte reaches the file, and each path stores
 * its code in lastResult_. The remaining helpers build header text, byte ranges, error text, the
 * Accept type and the local file size.
 */
#include "download/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <utility>

#include "download/DownloadExchange.h"
#include "download/DownloadText.h"
#include "download/ProgressHandlerDefault.h"
#include "util/UniqueFd.h"

namespace wendra {

namespace {

using BodyPlan = CDownloadFile::CExchange::BodyPlan;

// Whether a response below 300 answers the range first..last of a file of total bytes. A 200 does
// only when the range is the whole file.
bool AnswersRange(const CDownloadFile::CExchange& exchange, std::uint64_t first, std::uint64_t last,
                  std::uint64_t total) {
    // Example: first 100 and last 199 give a length of 100, and a Content-Length other than 100
    // fails at once.
    const std::uint64_t length = last - first + 1;
    const std::optional<std::uint64_t> contentLength = exchange.ContentLength();
    if (contentLength && *contentLength != length) return false;
    // A 200 carries the whole file, so it fits only a range from 0 to total - 1.
    if (exchange.Status() == 200) return first == 0 && last + 1 == total;
    if (exchange.Status() != 206) return false;
    const std::optional<std::string> header = exchange.FindHeader("content-range");
    // A 206 without Content-Range passes only when a Content-Length was present, which the check
    // above already matched to the length.
    if (!header) return contentLength.has_value();
    const std::optional<ContentRange> range = ParseContentRange(*header);
    // The stated range must match exactly; a missing total passes, and a stated one must equal
    // total.
    return range && range->first == first && range->last == last && (!range->total || *range->total == total);
}

}  // namespace

CDownloadFile::CDownloadFile() = default;

// The borrowed pointer is cleared before ownedHandler_ is destroyed with the other members.
CDownloadFile::~CDownloadFile() {
    progressHandler_ = nullptr;
}

void CDownloadFile::SetProxy(std::string server, std::string bypass) {
    proxyServer_ = std::move(server);
    proxyBypass_ = std::move(bypass);
}

void CDownloadFile::SetProxyCredentials(std::string user, std::string password) {
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

void CDownloadFile::SetServerCredentials(std::string user, std::string password) {
    serverUser_ = std::move(user);
    serverPassword_ = std::move(password);
}

void CDownloadFile::SetProgressHandler(std::unique_ptr<CProgressHandler> handler) {
    // The pointer is taken before the move, which leaves handler empty.
    progressHandler_ = handler.get();
    ownedHandler_ = std::move(handler);
}

void CDownloadFile::SetProgressHandler(CProgressHandler* handler) {
    // Passing the handler already owned keeps it. Any other pointer, null included, first drops
    // the owned one, so progressHandler_ is not left pointing at a freed handler.
    if (handler != nullptr && handler == ownedHandler_.get()) return;
    ownedHandler_.reset();
    progressHandler_ = handler;
}

// A null progress leaves whatever handler is already set.
void CDownloadFile::InstallHandlerFor(CProgress* progress) {
    if (progress != nullptr) SetProgressHandler(std::make_unique<CProgressHandlerDefault>(progress));
}

// Reports an already complete file as a run with nothing to load: start with total of total
// present, one empty step, then finish.
void CDownloadFile::ReportComplete(std::uint64_t total) {
    if (progressHandler_ == nullptr) return;
    progressHandler_->Start(0, total, total);
    progressHandler_->Progress(0);
    progressHandler_->Finish();
}

void CDownloadFile::ClearResponse() {
    responseStatus_ = 0;
    responseContentType_.clear();
    responseContentLength_ = 0;
    responseHeaders_.clear();
    responseBody_.clear();
}

// Exceptions from setup or from the transfer become kResultException, with the message in
// errorText and lastErrorText_.
int CDownloadFile::Download(const std::string& url, const std::filesystem::path& localPath,
                            std::string& errorText, CProgress* progress) {
    errorText.clear();
    try {
        InstallHandlerFor(progress);
        return DownloadImpl(url, localPath, errorText);
    } catch (const std::exception& e) {
        lastErrorText_ = e.what();
        errorText = lastErrorText_;
        lastResult_ = kResultException;
        return kResultException;
    }
}

int CDownloadFile::DownloadImpl(const std::string& url, const std::filesystem::path& localPath,
                                std::string& errorText) {
    // One exchange for every request of this download, so they can share the connection.
    CExchange exchange(*this);
    int code = exchange.Open(url, errorText);
    lastResult_ = code;
    if (code != kResultOk) return code;

    std::uint64_t existing = 0;
    // A missing, unopenable or non-regular file counts as absent, and the download starts from 0.
    const bool hasLocal = GetLocalFileSize(localPath, existing);
    if (!hasLocal) existing = 0;

    std::string headers;
    SetHeader(headers, "accept", GetAcceptType(url));
    if (!agent_.empty()) SetHeader(headers, "user-agent", agent_);

    std::uint64_t total = 0;
    std::uint64_t toLoad = 0;
    bool bodyReceived = false;
    // With probing, the first answer's Content-Length gives total; without it, total is the preset
    // expected size.
    if (probeSize_) {
        if (!exchange.SetHeaders(headers)) return lastResult_ = kResultHeadersNotAdded;
        // Without a local file the probe's body is the download; otherwise only its length counts.
        code = exchange.SendAndCheck(
            [&](const CExchange& answer) {
                total = answer.ContentLength().value_or(0);
                // The description bounds the file: a longer answer is another file, and writing it
                // would pass by the disk space checked for the described size.
                if (expectedSize_ != 0 && total > expectedSize_) return BodyPlan::Stop(kResultSizeMismatch);
                // A stop with kResultOk ends the probe without writing anything; existing local
                // data is resumed below.
                if (hasLocal || total == 0) return BodyPlan::Stop(kResultOk);
                toLoad = total;
                if (progressHandler_ != nullptr) progressHandler_->Start(toLoad, 0, total);
                bodyReceived = true;
                return BodyPlan::ToFile(localPath, toLoad);
            },
            errorText);
        if (code != kResultOk) return lastResult_ = code;
    } else {
        total = expectedSize_;
    }
    // A total of 0, for example from a probe answer without Content-Length and no preset size,
    // ends here.
    if (total == 0) return lastResult_ = kResultZeroSize;

    if (hasLocal) {
        // A local file of exactly total bytes is taken as complete without any further request.
        if (existing == total) {
            ReportComplete(total);
            return lastResult_ = kResultOk;
        }
        std::string range;
        // Example: 4000 of 10000 bytes present gives "bytes=4000-9999" and toLoad 6000. A local
        // file longer than total makes FormatRange fail, because first then exceeds last.
        if (!FormatRange(range, existing, total - 1)) return lastResult_ = kResultBadRange;
        // SetHeader replaces any earlier range line instead of adding a second one.
        SetHeader(headers, "range", range);
        if (!exchange.SetHeaders(headers)) return lastResult_ = kResultRangeRequestFailed;
        toLoad = total - existing;
        // Only the requested range may reach the file.
        code = exchange.SendAndCheck(
            [&](const CExchange& answer) {
                if (!AnswersRange(answer, existing, total - 1, total))
                    return BodyPlan::Stop(kResultRangeIgnored);
                if (progressHandler_ != nullptr) progressHandler_->Start(toLoad, existing, total);
                return BodyPlan::ToFile(localPath, toLoad);
            },
            errorText);
    } else if (!bodyReceived) {
        // Reached only without a local file and without a body kept from the probe, so the whole
        // file is requested.
        if (!exchange.SetHeaders(headers)) return lastResult_ = kResultHeadersNotAdded;
        toLoad = total;
        code = exchange.SendAndCheck(
            [&](const CExchange& answer) {
                // A body of another length is another file.
                const std::optional<std::uint64_t> length = answer.ContentLength();
                if (length && *length != total) return BodyPlan::Stop(kResultSizeMismatch);
                if (progressHandler_ != nullptr) progressHandler_->Start(toLoad, 0, total);
                return BodyPlan::ToFile(localPath, toLoad);
            },
            errorText);
    }
    // A body that ended before toLoad bytes can still come back as kResultOk from the exchange;
    // this comparison turns it into kResultSizeMismatch.
    if (code == kResultOk && exchange.Received() != toLoad) code = kResultSizeMismatch;
    return lastResult_ = code;
}

// Needs both chunkSize_ and expectedSize_; total comes only from the expected size, and nothing is
// probed.
int CDownloadFile::MultiRequestDownload(const std::string& url, const std::filesystem::path& localPath,
                                        std::string& errorText, CProgress* progress) {
    errorText.clear();
    if (chunkSize_ == 0) return lastResult_ = kResultNoChunkSize;
    if (expectedSize_ == 0) return lastResult_ = kResultNoExpectedSize;
    const std::uint64_t total = expectedSize_;
    std::uint64_t existing = 0;
    const bool hasLocal = GetLocalFileSize(localPath, existing);
    if (!hasLocal) existing = 0;
    try {
        // Installed before the completeness check so that a complete file is reported too.
        InstallHandlerFor(progress);
        if (hasLocal && existing == total) {
            ReportComplete(total);
            return lastResult_ = kResultOk;
        }
        return MultiRequestImpl(url, localPath, errorText, total, existing);
    } catch (const std::exception& e) {
        lastErrorText_ = e.what();
        errorText = lastErrorText_;
        lastResult_ = kResultMultiException;
        return kResultMultiException;
    }
}

// Setup exceptions give kResultMultiSetupException; exceptions inside the chunk loop reach
// MultiRequestDownload's handler instead.
int CDownloadFile::MultiRequestImpl(const std::string& url, const std::filesystem::path& localPath,
                                    std::string& errorText, std::uint64_t total, std::uint64_t existing) {
    // Held in an optional so that its construction can sit inside the try block.
    std::optional<CExchange> exchange;
    std::string headers;
    try {
        exchange.emplace(*this);
        const int code = exchange->Open(url, errorText);
        lastResult_ = code;
        if (code != kResultOk) return code;
        SetHeader(headers, "accept", GetAcceptType(url));
        if (!agent_.empty()) SetHeader(headers, "user-agent", agent_);
        if (progressHandler_ != nullptr)
            progressHandler_->Start(existing < total ? total - existing : 0, existing, total);
    } catch (const std::exception& e) {
        lastErrorText_ = e.what();
        errorText = lastErrorText_;
        return lastResult_ = kResultMultiSetupException;
    }

    std::uint64_t loaded = 0;
    int code = kResultOk;
    do {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        // The position is existing + loaded; NextRange fails only once the position is past total.
        if (!NextRange(existing + loaded, total, chunkSize_, first, last)) {
            code = kResultNoRange;
            break;
        }
        std::string range;
        if (!FormatRange(range, first, last)) {
            code = kResultBadRange;
            break;
        }
        SetHeader(headers, "range", range);
        if (!exchange->SetHeaders(headers)) {
            code = kResultRangeRequestFailed;
            break;
        }
        const std::uint64_t length = last - first + 1;
        code = exchange->SendAndCheck(
            [&](const CExchange& answer) {
                const std::optional<std::uint64_t> contentLength = answer.ContentLength();
                // Every chunk must state its length, and that length must be exactly the range
                // asked for, before the range itself is checked.
                if (!contentLength) return BodyPlan::Stop(kResultRangeNoLength);
                if (*contentLength != length) return BodyPlan::Stop(kResultRangeLength);
                if (!AnswersRange(answer, first, last, total)) return BodyPlan::Stop(kResultRangeIgnored);
                return BodyPlan::ToFile(localPath, length);
            },
            errorText);
        // Inside the chunk loop a failure reported as an exception gets the multi-request code.
        if (code == kResultException) code = kResultMultiException;
        // Bytes written count toward loaded even when the chunk failed.
        loaded += exchange->Received();
        if (code == kResultOk && exchange->Received() != length) code = kResultRangeReceived;
    } while (code == kResultOk && existing + loaded < total);

    // The loop can also end with an error code, which is then kept unchanged.
    if (code == kResultOk && existing + loaded != total) code = kResultSizeMismatch;
    return lastResult_ = code;
}

bool CDownloadFile::IsHttpsUpgradeRedirect(int code, const std::string& originalUrl,
                                           const std::string& newUrl) const {
    if (code != kResultRedirect) return false;
    if (lastHttpStatus_ != 301 && lastHttpStatus_ != 302 && lastHttpStatus_ != 303 &&
        lastHttpStatus_ != 307) {
        return false;
    }
    std::string original = ToLowerAscii(originalUrl);
    const std::string target = ToLowerAscii(newUrl);
    if (original == target) return false;
    if (!original.starts_with("http://") || !target.starts_with("https://")) return false;
    std::string upgraded;
    std::size_t pos = 0;
    for (std::size_t hit = original.find("http://"); hit != std::string::npos;
         hit = original.find("http://", pos)) {
        upgraded.append(original, pos, hit - pos);
        upgraded += "https://";
        pos = hit + 7;
    }
    upgraded.append(original, pos, std::string::npos);
    return upgraded == target;
}

std::string CDownloadFile::GetAcceptType(std::string_view url) const {
    struct Ending {
        std::string_view ending;
        std::string_view accept;
    };
    static constexpr Ending kEndings[] = {
        {".exe", "application/octet-stream"},
        {".bin", "application/octet-stream"},
        {".zip", "application/zip"},
        {".jpg", "image/jpeg"},
        {".mp3", "image/mpeg"},
        {".mpg", "image/mpeg"},
        {".pdf", "application/pdf"},
        {".txt", "text/*"},
        {".log", "text/*"},
        {".ini", "text/*"},
        {".inf", "text/*"},
        {".jpeg", "image/jpeg"},
        {".mpeg", "image/mpeg"},
    };
    for (const std::size_t width : {std::size_t{4}, std::size_t{5}}) {
        // A URL shorter than four characters skips both widths.
        if (url.size() < width) break;
        const std::string_view tail = url.substr(url.size() - width);
        for (const Ending& entry : kEndings) {
            if (entry.ending.size() == width && EqualsNoCase(tail, entry.ending))
                return std::string(entry.accept);
        }
    }
    return "text/*";
}

bool CDownloadFile::NextRange(std::uint64_t position, std::uint64_t total, std::uint64_t chunk,
                              std::uint64_t& first, std::uint64_t& last) const {
    if (position > total) return false;
    first = position;
    // Example: chunk 1000 at position 2500 of 3200 gives 2500 to 3199, because only 700 bytes
    // remain; at position 0 it gives 0 to 999.
    last = (total - position > chunk ? position + chunk : total) - 1;
    return true;
}

// Builds "(code) message" from the system message with trailing line breaks removed. The code is
// printed as unsigned, so -1 shows as 4294967295 where unsigned int has 32 bits. The result is
// always true.
bool CDownloadFile::FormatSystemError(int code, std::string& text) const {
    const std::string message = SystemErrorMessage(code);
    std::string_view trimmed = message;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n'))
        trimmed.remove_suffix(1);
    std::string result;
    result.reserve(16 + trimmed.size());
    result.push_back('(');
    result.append(std::to_string(static_cast<unsigned long>(static_cast<unsigned int>(code))));
    result.push_back(')');
    if (!trimmed.empty()) {
        result.push_back(' ');
        result.append(trimmed);
    }
    text = std::move(result);
    return true;
}

void CDownloadFile::ResetModes() {
    redirectMode_ = false;
    multiMode_ = false;
}

// Only a regular file that can be opened for reading yields a size. O_NONBLOCK keeps the open from
// waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link as the last path component.
bool CDownloadFile::GetLocalFileSize(const std::filesystem::path& path, std::uint64_t& size) const {
    // The size of whatever a link points to is not the size of the download.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return false;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool CDownloadFile::SetHeader(std::string& headers, std::string_view name, std::string_view value) {
    const std::string key = ToLowerAscii(Trim(name)) + ":";
    if (key.size() == 1) return false;
    const std::string lower = ToLowerAscii(headers);
    // The key counts only at the start of a line, never inside a value.
    std::size_t p = lower.find(key);
    // A match counts only at offset 0 or right after a CR LF, so "x-range:" or a value containing
    // "range:" is passed over.
    while (p != std::string::npos && p != 0 && !(p >= 2 && lower.compare(p - 2, 2, "\r\n") == 0)) {
        p = lower.find(key, p + 1);
    }
    if (p != std::string::npos) {
        // Offsets found in the lower-case copy hold for headers, because ASCII lowering keeps each
        // byte in place. Everything before the key and from the old line's CR LF on is kept, and
        // only the old value is dropped.
        std::string replaced = headers.substr(0, p) + key + " " + std::string(value);
        const std::size_t lineEnd = headers.find("\r\n", p + key.size());
        if (lineEnd != std::string::npos) replaced.append(headers, lineEnd, std::string::npos);
        headers = std::move(replaced);
        return true;
    }
    if (!headers.empty()) headers += "\r\n";
    headers += key + " " + std::string(value);
    return true;
}

// Inclusive byte range; for example 0 and 999 give "bytes=0-999", the first thousand bytes.
bool CDownloadFile::FormatRange(std::string& text, std::uint64_t first, std::uint64_t last) {
    if (first > last) return false;
    text = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
    return true;
}

}  // namespace wendra
