#include "ArchiveMaker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace wendra::publish {
namespace {

// posix_spawn's actions free themselves whatever path the function takes.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::string Tail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    if (out.size() > 600) out = out.substr(out.size() - 600);
    return out;
}

}  // namespace

bool ArchiveMaker::Make7z(const std::filesystem::path& folder, const std::filesystem::path& archive,
                          std::string& reason) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::absolute(archive, ec);
    const std::filesystem::path log = target.string() + ".log";
    std::vector<std::string> args = {"7zz", "a", "-t7z", "-mx=5", "-bd", "-y", "-bsp0", target.string(), "."};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str());
    posix_spawn_file_actions_addopen(actions.Get(), 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "7zz", actions.Get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        reason = spawned == ENOENT ? "7zz is not installed (Debian package 7zip)"
                                   : std::string("cannot start 7zz: ") + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::is_regular_file(target, ec);
    if (!ok) reason = "7zz failed for " + folder.string() + ":\n" + Tail(log);
    std::filesystem::remove(log, ec);
    return ok;
}

}  // namespace wendra::publish
