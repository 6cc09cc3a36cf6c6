/*
 * Runs a private nginx for tests: the constructor checks the binary, lays out config, log, pid and
 * temp paths inside a fresh TempDir, makes a certificate when HTTPS is asked for, and calls
 * TryStart up to five times. Each TryStart picks new loopback ports, rewrites the config through
 * WriteConfig and waits until the pid file names the child and the ports accept connections. The
 * log_format that WriteConfig writes and the field order that AccessLog reads back must match.
 */
#include "support/NginxServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace wendra::test {

namespace fs = std::filesystem;

namespace {

// Retries cover only a port taken between picking and binding; every other start failure throws at
// once.
constexpr int kStartAttempts = 5;
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Quoted for nginx's configuration syntax.
std::string Quoted(const fs::path& path) {
    // Backslash-escapes quotes and backslashes and adds outer quotes, so a path with spaces stays
    // one token: a"b comes out as "a\"b".
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Keeps empty fields, so n tabs give n+1 fields: "a", tab, tab, "b" gives a, empty, b, and an
// empty line gives one empty field. On the last field tab is npos and substr takes the rest.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// nginx logs an empty variable, such as an absent request header, as a single dash.
std::string Value(const std::string& field) {
    return field == "-" ? std::string() : field;
}

std::uint64_t Number(const std::string& field) {
    return std::strtoull(field.c_str(), nullptr, 10);
}

void MakeCertificate(const fs::path& dir, const fs::path& cert, const fs::path& key) {
    const std::vector<std::string> argv = {
        "openssl",    "req",   "-x509",         "-newkey",    "rsa:2048",
        "-nodes",     "-subj", "/CN=127.0.0.1", "-addext",    "subjectAltName=IP:127.0.0.1",
        "-days",      "2",     "-keyout",       key.string(), "-out",
        cert.string()};
    const fs::path output = dir / "openssl.out";
    if (RunProgram(argv, output) != 0)
        throw std::runtime_error("openssl could not make the test certificate: " + ReadFileOrEmpty(output));
}

}  // namespace

fs::path NginxServer::Binary() {
    return FindExecutable("nginx");
}

NginxServer::NginxServer(fs::path documentRoot, NginxOptions options)
    : documentRoot_(fs::absolute(std::move(documentRoot))), options_(options) {
    if (Binary().empty())
        throw std::runtime_error("nginx is not installed (scripts/install-deps installs it)");
    config_ = dir_ / "nginx.conf";
    accessLog_ = dir_ / "access.log";
    errorLog_ = dir_ / "error.log";
    pidFile_ = dir_ / "nginx.pid";
    // Every temp path in the config points below the TempDir, so these folders are made once,
    // before the first attempt.
    for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        fs::create_directories(dir_.path() / "temp" / sub);
    if (options_.https) {
        caFile_ = dir_ / "cert.pem";
        keyFile_ = dir_ / "key.pem";
        MakeCertificate(dir_.path(), caFile_, keyFile_);
    }
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (TryStart()) return;
    }
    throw std::runtime_error("nginx did not start; its error log:\n" + ReadFileOrEmpty(errorLog_));
}

// Destroying process_ stops nginx before the TempDir holding its files goes, since members are
// destroyed in reverse order.
NginxServer::~NginxServer() = default;

void NginxServer::WriteConfig() const {
    const fs::path root = documentRoot_;
    const fs::path temp = dir_.path() / "temp";
    std::ofstream out(config_, std::ios::trunc);
    // daemon off and master_process off keep nginx as the one foreground process that ChildProcess
    // started, which lets TryStart compare the pid file with the child's pid. The log line has
    // twelve tab-separated fields, and AccessLog checks for exactly twelve.
    out << "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
        << "pid " << Quoted(pidFile_) << ";\n"
        << "error_log " << Quoted(errorLog_) << " info;\n"
        << "events { worker_connections 256; }\n"
           "http {\n"
           "  default_type application/octet-stream;\n"
           "  sendfile on;\n"
           "  tcp_nopush on;\n"
           "  keepalive_timeout 30s;\n"
           "  server_tokens off;\n"
           "  log_format wendra '$server_port\t$request_method\t$request_uri\t$server_protocol\t$status\t"
           "$body_bytes_sent\t$http_range\t$http_accept\t$http_user_agent\t$http_via\t$connection\t"
           "$connection_requests';\n"
        << "  access_log " << Quoted(accessLog_) << " wendra;\n"
        << "  client_body_temp_path " << Quoted(temp / "body") << ";\n"
        << "  proxy_temp_path " << Quoted(temp / "proxy") << ";\n"
        << "  fastcgi_temp_path " << Quoted(temp / "fastcgi") << ";\n"
        << "  uwsgi_temp_path " << Quoted(temp / "uwsgi") << ";\n"
        << "  scgi_temp_path " << Quoted(temp / "scgi") << ";\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << httpPort_ << ";\n"
        << "    root " << Quoted(root) << ";\n"
        << "    location /slow/ { alias " << Quoted(root.string() + "/") << "; limit_rate "
        << options_.slowBytesPerSecond << "; }\n";
    if (options_.https) {
        out << "    location /redirect/ { rewrite ^/redirect/(.*)$ https://127.0.0.1:" << httpsPort_
            << "/$1 permanent; }\n";
    }
    out << "  }\n";
    if (options_.https) {
        out << "  server {\n"
            << "    listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
            << "    ssl_certificate " << Quoted(caFile_) << ";\n"
            << "    ssl_certificate_key " << Quoted(keyFile_) << ";\n"
            << "    root " << Quoted(root)
            << ";\n"
            // 497: plain HTTP on the TLS port; answer it as a server that upgrades to https.
            << "    error_page 497 =301 https://127.0.0.1:" << httpsPort_ << "$request_uri;\n"
            << "    location /slow/ { alias " << Quoted(root.string() + "/") << "; limit_rate "
            << options_.slowBytesPerSecond << "; }\n"
            << "    location /downgrade/ { rewrite ^/downgrade/(.*)$ http://127.0.0.1:" << httpPort_
            << "/$1 redirect; }\n"
            << "  }\n";
    }
    out << "}\n";
    out.close();
    if (!out) throw std::runtime_error("cannot write " + config_.string());
}

// Returns false only when nginx reports a port conflict, so the constructor tries again with new
// ports; every other failure, a timeout included, throws.
bool NginxServer::TryStart() {
    httpPort_ = PickFreeLoopbackPort();
    httpsPort_ = 0;
    // Each pick has just been released, so the second pick can return the first port again; the
    // loop repeats until they differ.
    if (options_.https) {
        do {
            httpsPort_ = PickFreeLoopbackPort();
        } while (httpsPort_ == httpPort_);
    }
    WriteConfig();
    std::error_code ignored;
    // Removed so that an old "Address already in use" or pid from a failed attempt is not read as
    // this attempt's.
    fs::remove(pidFile_, ignored);
    fs::remove(errorLog_, ignored);

    // -p sets the prefix to the TempDir and -e sends errors logged before the config is read to
    // the same error log; SIGTERM is the stop signal.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Binary().string(), "-p", dir_.path().string() + "/", "-c", config_.string(),
                                 "-e", errorLog_.string()},
        dir_ / "nginx.out", SIGTERM);
    const std::string pid = std::to_string(process_->Pid());
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool running = process_->Running();
        // The log is read before acting on running, so a conflict that has already ended nginx
        // still counts as a retry, not a throw.
        const std::string errors = ReadFileOrEmpty(errorLog_);
        if (errors.find("Address already in use") != std::string::npos) {
            process_.reset();  // a port was taken between picking and binding: pick new ones
            return false;
        }
        if (!running) {
            throw std::runtime_error("nginx ended at start; its error log:\n" + errors +
                                     ReadFileOrEmpty(dir_ / "nginx.out"));
        }
        // The pid file is written once the listening sockets are bound.
        std::string written = ReadFileOrEmpty(pidFile_);
        while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
            written.pop_back();
        // With https off httpsPort_ is 0 and only the HTTP port has to accept.
        if (written == pid && LoopbackAccepts(httpPort_) && (httpsPort_ == 0 || LoopbackAccepts(httpsPort_)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    process_.reset();
    throw std::runtime_error("nginx did not accept connections in time; its error log:\n" +
                             ReadFileOrEmpty(errorLog_));
}

std::string NginxServer::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/" + path;
}

std::string NginxServer::HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/" + path;
}

std::string NginxServer::PlainOnHttpsPortUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpsPort_) + "/" + path;
}

// Rereads the whole file on each call; fields map by index to the log_format, f[0] the server
// port, f[11] the request count on the connection.
std::vector<NginxAccessEntry> NginxServer::AccessLog() const {
    std::vector<NginxAccessEntry> entries;
    std::istringstream lines(ReadFileOrEmpty(accessLog_));
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() != 12) continue;  // a line being written right now
        NginxAccessEntry e;
        e.port = static_cast<std::uint16_t>(Number(f[0]));
        e.method = f[1];
        e.uri = f[2];
        e.protocol = f[3];
        e.status = static_cast<int>(Number(f[4]));
        e.bodyBytesSent = Number(f[5]);
        e.range = Value(f[6]);
        e.accept = Value(f[7]);
        e.userAgent = Value(f[8]);
        e.via = Value(f[9]);
        e.connection = Number(f[10]);
        e.connectionRequests = Number(f[11]);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Polls every 10 ms until atLeast entries match or timeout passes, then always waits settle and
// reads again, so a call can take timeout plus settle; atLeast 0 returns after settle alone. The
// match is exact against $request_uri, query string included.
std::vector<NginxAccessEntry> NginxServer::RequestsFor(const std::string& uri, std::size_t atLeast,
                                                       std::chrono::milliseconds settle,
                                                       std::chrono::milliseconds timeout) const {
    const auto matching = [&] {
        std::vector<NginxAccessEntry> found;
        for (NginxAccessEntry& e : AccessLog()) {
            if (e.uri == uri) found.push_back(std::move(e));
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (matching().size() < atLeast && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(settle);
    return matching();
}

}  // namespace wendra::test
