/*
 * Starts a private tinyproxy for tests and reads back what it logged. The constructor checks the
 * binary and the credentials, then calls TryStart up to five times. Each try picks a free loopback
 * port, rewrites the configuration, launches the proxy as a ChildProcess and polls until the proxy
 * both logs that it accepts connections and really accepts one. A try that loses its port to
 * another process returns false, so the next try picks a new port. Every other failure throws with
 * the log attached. Log and RequestsFor reread the log file on each call.
 */
#include "support/TinyproxyServer.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace wendra::test {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 5;
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Counts matching lines, not matches: a line holding the needle twice counts once, and an empty
// text gives 0.
std::size_t CountLines(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(needle) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace

fs::path TinyproxyServer::Binary() {
    return FindExecutable("tinyproxy");
}

TinyproxyServer::TinyproxyServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    if (Binary().empty())
        throw std::runtime_error("tinyproxy is not installed (scripts/install-deps installs it)");
    // BasicAuth takes the user and password as space-separated words on one configuration line, so
    // blanks, line breaks or quotes would break that line.
    if (user_.find_first_of(" \t\r\n\"") != std::string::npos ||
        password_.find_first_of(" \t\r\n\"") != std::string::npos)
        throw std::runtime_error("tinyproxy: user and password must be single words");
    config_ = dir_ / "tinyproxy.conf";
    log_ = dir_ / "tinyproxy.log";
    // Only a lost port makes TryStart return false. Five such losses in a row fall through to the
    // throw below.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (TryStart()) return;
    }
    throw std::runtime_error("tinyproxy did not start; its log:\n" + Log());
}

// Members are destroyed in reverse order, so process_ and the running proxy go before dir_ deletes
// the folder the proxy writes into.
TinyproxyServer::~TinyproxyServer() = default;

bool TinyproxyServer::TryStart() {
    port_ = PickFreeLoopbackPort();
    {
        // The inner scope closes and flushes the file before tinyproxy is started to read it.
        std::ofstream out(config_, std::ios::trunc);
        out << "Port " << port_ << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 30\n"
            << "MaxClients 32\n"
            << "Allow 127.0.0.1\n"
            << "LogLevel Info\n"
            << "LogFile \"" << log_.string() << "\"\n"
            << "PidFile \"" << (dir_ / "tinyproxy.pid").string() << "\"\n"
            << "BasicAuth " << user_ << " " << password_ << "\n";
        if (!out) throw std::runtime_error("cannot write " + config_.string());
    }
    std::error_code ignored;
    // The log from an earlier try is removed so that its "Accepting connections" line cannot make
    // this try look ready.
    fs::remove(log_, ignored);

    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Binary().string(), "-d", "-c", config_.string()}, dir_ / "tinyproxy.out",
        SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The log and the captured output are read before process_ is reset, so the error message
        // still shows why the proxy ended.
        if (!process_->Running()) {
            const std::string log = Log() + ReadFileOrEmpty(dir_ / "tinyproxy.out");
            process_.reset();
            // A port taken between picking and binding: pick another one.
            if (log.find("Could not create listening sockets") != std::string::npos ||
                log.find("Address already in use") != std::string::npos)
                return false;
            throw std::runtime_error("tinyproxy ended at start; its log:\n" + log);
        }
        // The log line alone could come before the socket is usable, so a real connect to the port
        // is also required. The loop polls every 5 ms for up to 10 s.
        if (Log().find("Accepting connections") != std::string::npos && LoopbackAccepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    process_.reset();
    throw std::runtime_error("tinyproxy did not accept connections in time; its log:\n" + Log());
}

std::string TinyproxyServer::HostAndPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string TinyproxyServer::Url() const {
    return "http://" + HostAndPort();
}

std::string TinyproxyServer::Log() const {
    return ReadFileOrEmpty(log_);
}

std::size_t TinyproxyServer::RequestsFor(const std::string& url) const {
    return CountLines(Log(), "): GET " + url + " HTTP/");
}

}  // namespace wendra::test
