#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

inline const std::string kRefServerBinary = std::string(WENDRA_BIN_DIR) + "/wendra-refserver";
inline const std::string kPublishBinary = std::string(WENDRA_BIN_DIR) + "/wendra-publish";

// A demo catalogue made once per test process by the real `wendra-publish demo`.
const std::filesystem::path& SharedDemoCatalogue();

// A copy of the demo catalogue's catalogue.xml and descriptions (the files stay in the shared one
// and are not needed by the tests that change accounts).
std::filesystem::path CopyCatalogueSettings(const std::filesystem::path& into);

// The real wendra-refserver, started with --listen `listen` (127.0.0.1 and an ephemeral port unless
// told otherwise); the address comes from its first output line. Stopped with SIGTERM by the
// destructor. Throws std::runtime_error when it does not start; the text holds the server's output
// ("cannot listen on ..." when the address is taken).
class RefServerProcess {
public:
    explicit RefServerProcess(const std::filesystem::path& catalogue,
                              const std::vector<std::string>& extraArgs = {},
                              const std::string& listen = "127.0.0.1:0");

    const std::string& BaseUrl() const { return baseUrl_; }
    // A client for the server (plain HTTP) with short time-outs.
    std::unique_ptr<httplib::Client> Client() const;
    // Standard output and error so far.
    std::string Output() const { return ReadFileOrEmpty(output_); }
    // Sends the signal and waits for the end; the wait status, none when it did not end in time.
    std::optional<int> StopWith(int signal,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
    TempDir dir_{"wendra-refserver"};
    std::filesystem::path output_;
    std::unique_ptr<ChildProcess> process_;
    std::string baseUrl_;
};

}  // namespace wendra::test
