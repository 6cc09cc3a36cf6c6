#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

// A private squid on 127.0.0.1 for tests: its own configuration, password file, pid file and logs
// below a fresh folder, in the foreground (-N), an ephemeral port, no cache, clients from
// 127.0.0.1 only, Basic authentication with one user (basic_ncsa_auth, an apr1 hash made with
// openssl). Unlike tinyproxy it answers wrong credentials with 407 again. Stopped (SIGTERM, then
// SIGKILL) by the destructor. Throws std::runtime_error when squid cannot be started.
class SquidServer {
public:
    SquidServer(std::string user, std::string password);
    ~SquidServer();
    SquidServer(const SquidServer&) = delete;
    SquidServer& operator=(const SquidServer&) = delete;

    // The squid binary, empty when it (or its Basic helper) is not installed.
    static std::filesystem::path Binary();

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>".
    std::string Url() const;

    // The access log so far: one line per request with its status ("TCP_DENIED/407").
    std::string AccessLog() const;
    std::string CacheLog() const;

private:
    bool TryStart();

    std::string user_;
    std::string password_;
    TempDir dir_{"wendra-squid"};
    std::filesystem::path config_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace wendra::test
