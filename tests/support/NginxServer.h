#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

// One line of the access log of NginxServer; absent header values are empty.
struct NginxAccessEntry {
    std::uint16_t port = 0;
    std::string method;
    std::string uri;
    std::string protocol;
    int status = 0;
    std::uint64_t bodyBytesSent = 0;
    std::string range;
    std::string accept;
    std::string userAgent;
    std::string via;  // set by a proxy that forwarded the request
    std::uint64_t connection = 0;
    std::uint64_t connectionRequests = 0;
};

struct NginxOptions {
    // Adds an HTTPS port with a certificate for 127.0.0.1 made at start (see CaFile).
    bool https = false;
    // Rate of the /slow/ location, which serves the document root slowly.
    std::uint64_t slowBytesPerSecond = 2u << 20;
};

// A private nginx on 127.0.0.1 for tests and benchmarks: its own configuration, logs, pid file
// and temporary folders below a fresh folder, one process in the foreground, ephemeral ports.
// Serves `documentRoot` (byte ranges included) on the HTTP port and, with `https`, on the HTTPS
// port. Locations:
//   /<path>           the file
//   /slow/<path>      the same file at `slowBytesPerSecond`
//   /redirect/<path>  on the HTTP port: 301 to https://127.0.0.1:<https port>/<path>
//   /downgrade/<path> on the HTTPS port: 302 to http://127.0.0.1:<http port>/<path>
// A plain HTTP request on the HTTPS port gets a 301 to the same address under https:// (an
// upgrade redirect). Stopped (SIGTERM, then SIGKILL) by the destructor.
// Throws std::runtime_error when nginx cannot be started.
class NginxServer {
public:
    explicit NginxServer(std::filesystem::path documentRoot, NginxOptions options = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The nginx binary, empty when it is not installed.
    static std::filesystem::path Binary();

    std::uint16_t HttpPort() const { return httpPort_; }
    std::uint16_t HttpsPort() const { return httpsPort_; }  // 0 without https
    // "http://127.0.0.1:<port>/<path>"; `path` has no leading slash.
    std::string HttpUrl(const std::string& path) const;
    std::string HttpsUrl(const std::string& path) const;
    // The HTTPS port's address with http://: answered by a 301 to HttpsUrl(path).
    std::string PlainOnHttpsPortUrl(const std::string& path) const;
    // The certificate of the HTTPS port, to be trusted as a CA file by the client.
    const std::filesystem::path& CaFile() const { return caFile_; }

    // Every line of the access log so far.
    std::vector<NginxAccessEntry> AccessLog() const;
    // The lines for request URI `uri` once there are at least `atLeast` of them (nginx writes a
    // line when a request ends, which can be just after the client has gone), read again after
    // `settle` so that a late extra line is seen too. Returns what there is after `timeout`.
    std::vector<NginxAccessEntry> RequestsFor(
        const std::string& uri, std::size_t atLeast = 1,
        std::chrono::milliseconds settle = std::chrono::milliseconds(100),
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    const std::filesystem::path& ErrorLogPath() const { return errorLog_; }

private:
    bool TryStart();
    void WriteConfig() const;

    std::filesystem::path documentRoot_;
    NginxOptions options_;
    TempDir dir_{"wendra-nginx"};
    std::filesystem::path config_;
    std::filesystem::path accessLog_;
    std::filesystem::path errorLog_;
    std::filesystem::path pidFile_;
    std::filesystem::path caFile_;
    std::filesystem::path keyFile_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace wendra::test
