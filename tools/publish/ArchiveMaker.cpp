/*
 * Runs 7zz as a child process to pack a folder into a 7z archive. The archiver runs inside the
 * folder with "." as its input, so paths in the archive are relative. All of its output goes to a
 * log beside the archive. On failure the tail of that log becomes the reason, and the log is
 * removed either way.
 */
#include "ArchiveMaker.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "util/SpawnedProcess.h"
#include "util/UniqueFd.h"

namespace wendra::publish {
namespace {

// Only the last 600 characters are kept, which is enough for 7zz's final lines without flooding
// the reason.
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
    // The archive path is made absolute because 7zz runs with the folder as its working directory,
    // where a relative path would resolve differently.
    const std::filesystem::path target = std::filesystem::absolute(archive, ec);
    const std::filesystem::path log = target.string() + ".log";
    std::vector<std::string> args = {"7zz", "a", "-t7z", "-mx=5", "-bd", "-y", "-bsp0", target.string(), "."};
    // O_TRUNC empties a log left by an earlier run, and O_CLOEXEC keeps the descriptor from
    // leaking into other children. The spawn options pass it as 7zz's output and error.
    const UniqueFd output(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!output.Valid()) {
        reason = "cannot write " + log.string() + ": " + std::strerror(errno);
        return false;
    }
    CSpawnOptions options;
    options.output = output.Get();
    options.error = output.Get();
    options.workingFolder = folder;
    CSpawnedProcess archiver;
    const int spawned = archiver.Start(args, options);
    if (spawned != 0) {
        // Start returns an errno value; ENOENT means the program was not found.
        reason = spawned == ENOENT ? "7zz is not installed (Debian package 7zip)"
                                   : std::string("cannot start 7zz: ") + std::strerror(spawned);
        return false;
    }
    const std::optional<int> exitCode = archiver.Wait();
    // Success needs exit code 0 and the archive present as a regular file. An empty optional from
    // Wait compares unequal to 0, so it counts as a failure.
    const bool ok = exitCode == 0 && std::filesystem::is_regular_file(target, ec);
    if (!ok) reason = "7zz failed for " + folder.string() + ":\n" + Tail(log);
    // The log is removed only after Tail has read it, so the failure reason keeps its content.
    std::filesystem::remove(log, ec);
    return ok;
}

}  // namespace wendra::publish
