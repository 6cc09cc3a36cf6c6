#include "support/SquidServer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"

namespace wendra::test {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 5;
constexpr auto kStartTimeout = std::chrono::seconds(20);
const fs::path kBasicHelper = "/usr/lib/squid/basic_ncsa_auth";
// Squid started as root drops to this user, which must reach its files.
constexpr const char* kEffectiveUser = "proxy";

// Hands the folder and its files to the user squid runs as, when that is not us.
void HandOver(const fs::path& dir) {
    // When not running as root, squid runs as the current user, who already owns the files.
    if (::geteuid() != 0) return;
    const passwd* user = ::getpwnam(kEffectiveUser);
    if (user == nullptr) throw std::runtime_error("squid: no user '" + std::string(kEffectiveUser) + "'");
    auto give = [user](const fs::path& path) {
        if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("squid: cannot hand " + path.string() + " over");
    };
    give(dir);
    // directory_iterator is not recursive: only the folder's direct entries change owner.
    for (const auto& entry : fs::directory_iterator(dir))
        give(entry.path());
    // The way down to the folder must be open to that user.
    for (fs::path up = dir.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        struct stat info {};
        if (::stat(up.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0)
            throw std::runtime_error("squid: " + up.string() + " is closed to other users");
    }
}

}  // namespace

fs::path SquidServer::Binary() {
    std::error_code ignored;
    if (!fs::exists(kBasicHelper, ignored)) return {};
    return FindExecutable("squid");
}

SquidServer::SquidServer(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    if (Binary().empty())
        throw std::runtime_error("squid is not installed (scripts/install-deps installs it)");
    // The password file line is user:hash, so a colon or whitespace in the name would break it.
    if (user_.empty() || user_.find_first_of(" \t\r\n:") != std::string::npos)
        throw std::runtime_error("squid: the user must be a single word without ':'");
    config_ = dir_ / "squid.conf";
    const fs::path passwords = dir_ / "passwd";
    const fs::path hashed = dir_ / "hash";
    // openssl prints the apr1 hash on standard output, which lands in hashed; only user and hash
    // stay in passwords.
    if (RunProgram({"openssl", "passwd", "-apr1", password_}, hashed) != 0)
        throw std::runtime_error("openssl passwd failed: " + ReadFileOrEmpty(hashed));
    std::string hash = ReadFileOrEmpty(hashed);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    WriteFileBytes(passwords, user_ + ":" + hash + "\n");
    fs::remove(hashed);
    // Full rights for the owner, execute only for group and others: the proxy user can reach the
    // named files but cannot list the folder.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (TryStart()) return;
    }
    throw std::runtime_error("squid did not start; its log:\n" + CacheLog());
}

SquidServer::~SquidServer() = default;

bool SquidServer::TryStart() {
    port_ = PickFreeLoopbackPort();
    {
        std::ofstream out(config_, std::ios::trunc);
        // cache deny all and cache_mem 0 send every request to the origin; http_access rules apply
        // in order, so non-loopback clients are refused first and a client without valid
        // credentials is not allowed.
        out << "http_port 127.0.0.1:" << port_ << "\n"
            << "visible_hostname wendra-test\n"
            << "cache_effective_user " << kEffectiveUser << "\n"
            << "pid_filename " << (dir_ / "squid.pid").string() << "\n"
            << "cache_log " << (dir_ / "cache.log").string() << "\n"
            << "access_log stdio:" << (dir_ / "access.log").string() << "\n"
            << "coredump_dir " << dir_.path().string() << "\n"
            << "cache deny all\n"
            << "cache_mem 0 MB\n"
            << "netdb_filename none\n"
            << "icp_port 0\n"
            << "htcp_port 0\n"
            << "shutdown_lifetime 0 seconds\n"
            << "auth_param basic program " << kBasicHelper.string() << " " << (dir_ / "passwd").string()
            << "\n"
            << "auth_param basic children 2 startup=1\n"
            << "auth_param basic realm wendra-test\n"
            << "acl loopback src 127.0.0.1/32\n"
            << "acl users proxy_auth REQUIRED\n"
            << "http_access deny !loopback\n"
            << "http_access allow users\n"
            << "http_access deny all\n";
        if (!out) throw std::runtime_error("cannot write " + config_.string());
    }
    std::error_code ignored;
    // Old logs are removed so text from an earlier attempt is not taken for this one.
    fs::remove(dir_ / "cache.log", ignored);
    fs::remove(dir_ / "squid.pid", ignored);
    // Run after every config write, so the new config file is handed over too.
    HandOver(dir_.path());

    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Binary().string(), "-N", "-f", config_.string()}, dir_ / "squid.out",
        SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A port conflict shows only once squid has exited, so the log is read after it ends; a
        // taken port returns false, anything else throws.
        if (!process_->Running()) {
            const std::string log = CacheLog() + ReadFileOrEmpty(dir_ / "squid.out");
            process_.reset();
            // A port taken between picking and binding: pick another one.
            if (log.find("Address already in use") != std::string::npos) return false;
            throw std::runtime_error("squid ended at start; its log:\n" + log);
        }
        // The log line and a real connection are both needed before the start counts.
        if (CacheLog().find("Accepting HTTP Socket connections") != std::string::npos &&
            LoopbackAccepts(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    process_.reset();
    throw std::runtime_error("squid did not accept connections in time; its log:\n" + CacheLog());
}

std::string SquidServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string SquidServer::AccessLog() const {
    return ReadFileOrEmpty(dir_ / "access.log");
}

std::string SquidServer::CacheLog() const {
    return ReadFileOrEmpty(dir_ / "cache.log");
}

}  // namespace wendra::test
