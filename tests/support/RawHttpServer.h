#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra::test {

// A bare HTTP responder on 127.0.0.1 and a free port: it keeps each request head exactly as it came
// over the wire (line order, spelling) and answers with the bytes the test composes, then closes
// the connection. For what a library server would tidy up: header order, malformed answers.
class RawHttpServer {
public:
    // Gets the request head (up to and including the empty line) and returns the whole answer.
    using Responder = std::function<std::string(const std::string& head)>;

    explicit RawHttpServer(Responder responder);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> Heads() const;

private:
    void Serve();
    void Answer(int fd);

    Responder responder_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

}  // namespace wendra::test
