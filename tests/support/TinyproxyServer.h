#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

// A private tinyproxy on 127.0.0.1 for tests: its own configuration and log below a fresh folder,
// in the foreground, an ephemeral port, clients from 127.0.0.1 only, Basic authentication with
// one user. Stopped (SIGTERM, then SIGKILL) by the destructor.
// Throws std::runtime_error when tinyproxy cannot be started.
class TinyproxyServer {
public:
    TinyproxyServer(std::string user, std::string password);
    ~TinyproxyServer();
    TinyproxyServer(const TinyproxyServer&) = delete;
    TinyproxyServer& operator=(const TinyproxyServer&) = delete;

    // The tinyproxy binary, empty when it is not installed.
    static std::filesystem::path Binary();

    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>" and "http://127.0.0.1:<port>".
    std::string HostAndPort() const;
    std::string Url() const;
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }

    // The proxy's log so far.
    std::string Log() const;
    // How many requests for `url` the proxy has read (each answered with 407 or passed on).
    std::size_t RequestsFor(const std::string& url) const;

private:
    bool TryStart();

    std::string user_;
    std::string password_;
    TempDir dir_{"wendra-tinyproxy"};
    std::filesystem::path config_;
    std::filesystem::path log_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace wendra::test
