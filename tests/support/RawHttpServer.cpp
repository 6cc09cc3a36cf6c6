/*
 * Serves one connection at a time on a background thread: Serve polls the listener, Answer reads
 * one request head, records it in heads_ under the mutex and sends the responder's bytes.
 * stopping_, set by the destructor, ends both loops within a poll interval.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace wendra::test {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kPollMs = 50;

}  // namespace

// Binding port 0 and reading the address back with getsockname gives the port; the thread starts
// last so Serve finds a listening socket.
RawHttpServer::RawHttpServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_.Valid()) throw std::runtime_error("RawHttpServer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 16) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("RawHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string RawHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawHttpServer::Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

// Further clients wait in the listen backlog of 16 until the current answer ends.
void RawHttpServer::Serve() {
    while (!stopping_) {
        pollfd entry{listener_.Get(), POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) <= 0) continue;
        UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.Valid()) Answer(connection.Get());
    }
}

void RawHttpServer::Answer(int fd) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[4096];
    // Reading stops at the blank line, at 64 KiB, on stop or after five seconds; a peer that
    // closes first, or a head without a blank line, gets no answer and is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead && !stopping_ &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) return;
    // Bytes after the blank line, such as a request body, are dropped from the recorded head.
    head.resize(end + 4);
    {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    // The responder runs on the server thread, outside the lock.
    const std::string answer = responder_(head);
    std::size_t sent = 0;
    while (sent < answer.size() && !stopping_) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace wendra::test
