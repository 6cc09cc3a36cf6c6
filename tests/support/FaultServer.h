#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wendra::test {

// A programmable HTTP server on 127.0.0.1 and a free port, for what real servers do not do on
// demand: ignoring ranges, redirect chains, any status, no Content-Length, stalls, cut connections,
// wrong Content-Range. It listens from construction to destruction; the destructor stops it and
// joins every thread. Handlers that wait use Pause, which ends early when the server stops, so a
// stopping server never waits longer than the longest single write.
class FaultServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct RecordedRequest {
        std::string method;
        std::string target;  // as on the request line (an absolute URL when the server acts as a proxy)
        std::vector<std::pair<std::string, std::string>> headers;
        int remotePort = 0;  // the client's port: equal for requests on one connection
        // Value of a header (name without case), empty when absent.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    // How ServeFile answers one request.
    struct FileBehaviour {
        bool honourRanges = true;                 // false: a Range header is ignored, 200 with the whole file
        bool sendContentLength = true;            // false: the body ends when the connection closes
        std::optional<std::string> contentRange;  // sent instead of the right Content-Range
        std::chrono::milliseconds stallBeforeHeaders{0};
        std::size_t stallAfterBytes = SIZE_MAX;     // stall once this many body bytes are out ...
        std::chrono::milliseconds stallFor{0};      // ... for this long, then go on
        std::size_t cutAfterBytes = SIZE_MAX;       // close the connection after this many body bytes
        int status = 0;                             // another status than 200/206 (body: the file)
        std::chrono::microseconds pacePerSlice{0};  // pause after every 16 KiB slice (slow links)
    };
    // Chooses the behaviour for the n-th request (from 0) of a path.
    using BehaviourPlan = std::function<FileBehaviour(std::size_t n)>;

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;

    // Answers every method for this exact path (or, for "*", any path without a handler of its
    // own) with the handler. Replaces an earlier handler of the path. Unknown paths get 404.
    void On(const std::string& path, Handler handler);
    // A file with single byte ranges ("bytes=a-b", "bytes=a-"), behaving per request as planned.
    void ServeFile(const std::string& path, std::string content, BehaviourPlan plan);
    void ServeFile(const std::string& path, std::string content, FileBehaviour behaviour);
    void ServeFile(const std::string& path, std::string content);
    // Answers with a status and headers, and a small body naming the status.
    void ServeStatus(const std::string& path, int status,
                     std::vector<std::pair<std::string, std::string>> headers = {});

    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    std::size_t RequestCount(const std::string& path) const;

    // Waits, ending early when the server stops; false when it stops.
    bool Pause(std::chrono::milliseconds duration) const;

private:
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::size_t> counts_;
};

}  // namespace wendra::test
