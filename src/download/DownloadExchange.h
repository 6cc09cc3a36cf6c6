#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/AppendFile.h"
#include "download/CurlHandles.h"
#include "download/DownloadFile.h"

namespace wendra {

// The requests of one download on one libcurl easy handle, so that a series of requests shares the
// connection. Each SendAndCheck is one request with its redirect and authentication rounds; the
// body of a response below 300 goes where the caller's plan says as soon as its headers are in.
class CDownloadFile::CExchange {
public:
    // What to do with the body of the final response below 300.
    struct BodyPlan {
        enum class Kind { kStop, kToFile };
        Kind kind = Kind::kStop;
        int code = kResultOk;                         // kStop: the code SendAndCheck then returns
        const std::filesystem::path* path = nullptr;  // kToFile
        std::uint64_t limit = 0;                      // kToFile: more bytes than this fail with 211

        static BodyPlan Stop(int code) { return BodyPlan{Kind::kStop, code, nullptr, 0}; }
        static BodyPlan ToFile(const std::filesystem::path& path, std::uint64_t limit) {
            return BodyPlan{Kind::kToFile, kResultOk, &path, limit};
        }
    };
    using Decide = std::function<BodyPlan(const CExchange&)>;

    explicit CExchange(CDownloadFile& owner);
    ~CExchange();
    CExchange(const CExchange&) = delete;
    CExchange& operator=(const CExchange&) = delete;

    // Parses the URL (201 unless http/https), makes the handle (230) and sets its options: proxy,
    // time-outs, TLS, protocols (231).
    int Open(const std::string& url, std::string& errorText);
    bool IsHttps() const { return https_; }
    // The request's header lines (CR LF separated); false when they cannot be set.
    bool SetHeaders(const std::string& headerText);
    // Sends the request until a final answer: redirects once repeated, 401 and 407 answered once
    // with the stored credentials. Status < 300: the body is handled by decide's plan and the code
    // is the body's: 1, or 209, 210, 211, 212, 215, 246, or the plan's stop code.
    int SendAndCheck(const Decide& decide, std::string& errorText);
    // Body bytes handed to the file by the last SendAndCheck.
    std::uint64_t Received() const { return received_; }

    // The final response's fields, for decide.
    std::uint32_t Status() const { return status_; }
    std::optional<std::uint64_t> ContentLength() const { return contentLength_; }
    // Value of the first header line with this name (without case), trimmed.
    std::optional<std::string> FindHeader(std::string_view name) const;

private:
    enum class Abort {
        kNone,
        kStopped,
        kBufferFull,
        kCancelled,
        kFileOpen,
        kFileWrite,
        kOverLimit,
        kHeadersTooLarge,
        kStalled,
        kException
    };

    int PerformOnce(const Decide& decide, std::string& errorText);
    void BeginResponse();
    bool DecideBody(const Decide& decide);
    std::size_t OnHeader(const char* data, std::size_t size);
    std::size_t OnBody(const char* data, std::size_t size);
    int OnTransferInfo();
    int OnPrerequest();
    int FinishFile(int code, std::string& errorText);
    std::string ClientErrorText(CURLcode rc) const;

    static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int TransferInfoCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int PrerequestCallback(void* self, char*, char*, int, int);

    CDownloadFile& owner_;
    CurlUrlPtr url_;  // outlives the handle that uses it
    CurlEasyPtr curl_;
    CurlSlistPtr headers_;
    bool https_ = false;
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    // State of the response being received.
    const Decide* decide_ = nullptr;
    std::string block_;  // header block of the newest response
    bool blockComplete_ = false;
    bool prerequested_ = false;  // the request went out on an established connection
    bool finalHeaders_ = false;  // the final response's headers are in
    bool decided_ = false;
    std::uint32_t status_ = 0;
    std::optional<std::uint64_t> contentLength_;
    BodyPlan plan_;
    Abort abort_ = Abort::kNone;
    std::string abortText_;
    CAppendFile file_;
    std::uint64_t received_ = 0;
    std::uint64_t lastActivityMs_ = 0;
    std::uint64_t lastIdleCheckMs_ = 0;  // last body piece or Idle call
};

}  // namespace wendra
