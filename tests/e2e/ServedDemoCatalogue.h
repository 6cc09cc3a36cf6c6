#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "support/RefServerProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

// A demo catalogue made by the real `wendra-publish demo DIR --listen 127.0.0.1:PORT` for a free
// loopback port, and the real wendra-refserver serving it on that very port, so that the
// catalogue's client-config.bin reaches it. A port taken between picking and binding gives a new
// port and a new catalogue. Throws std::runtime_error when the tools fail.
class ServedDemoCatalogue {
public:
    ServedDemoCatalogue();

    const std::filesystem::path& Catalogue() const { return catalogue_; }
    std::filesystem::path ClientConfig() const { return catalogue_ / "client-config.bin"; }
    // "http://127.0.0.1:PORT", the address the client configuration names.
    const std::string& BaseUrl() const { return server_->BaseUrl(); }
    RefServerProcess& Server() { return *server_; }

    // The demo's client configuration with the services moved to `baseUrl`, unpacked and packed
    // again by wendra-publish into the folder `into`.
    std::filesystem::path ClientConfigFor(const std::string& baseUrl,
                                          const std::filesystem::path& into) const;

private:
    TempDir dir_{"wendra-e2e-demo"};
    std::filesystem::path catalogue_;
    std::unique_ptr<RefServerProcess> server_;
};

// The request lines of a wendra-refserver's log (one per request) that contain `needle`.
std::size_t RequestLogLines(const RefServerProcess& server, const std::string& needle = {});
// Waits until there are at least `count` such lines (the server logs a request once its answer is
// out, which can be just after the client has it); returns the number there is then.
std::size_t WaitForRequestLogLines(const RefServerProcess& server, const std::string& needle,
                                   std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace wendra::test
