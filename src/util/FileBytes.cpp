/*
 * Reads and replaces whole files. ReadWholeFile loads a regular file into memory within a size
 * limit. WriteFileAtomically writes the new content to an exclusively created temporary file
 * beside the target, syncs it, renames it over the target and then syncs the folder.
 * TempNameBeside and CreateTempBeside make those temporary names, unique within the process
 * through a shared counter and the process id.
 */
#include "util/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "util/FdIo.h"
#include "util/UniqueFd.h"

namespace wendra {
std::filesystem::path TempNameBeside(const std::filesystem::path& path, std::string_view suffix) {
    // Shared by all threads; fetch_add gives each call its own number. Example: path "cfg/a.txt",
    // pid 42, first call, no suffix gives "cfg/.a.txt.42.0".
    static std::atomic<unsigned> counter{0};
    std::string name(1, '.');  // not "." + string: g++ 12 warns falsely (-Wrestrict) there
    name += path.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(counter.fetch_add(1));
    name += suffix;
    std::filesystem::path candidate = path;
    candidate.replace_filename(name);
    return candidate;
}

UniqueFd CreateTempBeside(const std::filesystem::path& path, std::filesystem::path& temp,
                          std::string_view suffix, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = TempNameBeside(path, suffix);
        // O_EXCL refuses any existing file, such as one left by an earlier process with the same
        // pid. EEXIST moves on to the next number; any other error ends the loop, and at most 100
        // names are tried.
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Valid()) {
            temp = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    return UniqueFd();
}

ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                             std::uint64_t maxSize) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return ReadFileResult::kCannotOpen;
    struct stat st {};
    // fstat on the open descriptor measures the very file that is read; anything but a regular
    // file is refused, since its size says nothing about its content.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadFileResult::kCannotOpen;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before allocating, so an oversized file costs no memory.
    if (size > maxSize) return ReadFileResult::kTooLarge;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before its recorded size, for instance because it was
        // truncated meanwhile; out is only assigned on success, so it keeps its old content on
        // every failure.
        if (n <= 0) return ReadFileResult::kShortRead;
        done += static_cast<std::size_t>(n);
    }
    out = std::move(bytes);
    return ReadFileResult::kOk;
}

WriteFileResult WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                    mode_t newFileMode) {
    if (path.empty() || !path.has_filename()) return WriteFileResult::kCannotCreate;
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // stat follows links, so the mode and the directory test concern the file a link points to.
    if (exists && S_ISDIR(existing.st_mode)) return WriteFileResult::kCannotCreate;

    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path temp;
    // Never more open than the file it becomes: a reader who opened a wider temporary file could
    // read the bytes that go into it afterwards.
    UniqueFd fd = CreateTempBeside(path, temp, {}, exists ? existing.st_mode & 0777 : newFileMode);
    if (!fd.Valid()) return WriteFileResult::kCannotCreate;

    // A new file gets its mode less umask (applied by open); a replaced one keeps its mode.
    const bool written = (!exists || ::fchmod(fd.Get(), existing.st_mode & 07777) == 0) &&
                         WriteAll(fd.Get(), bytes.data(), bytes.size()) && ::fsync(fd.Get()) == 0 &&
                         fd.Close();
    // written is false when fchmod, the write, fsync or the close failed; the conjunction stops at
    // the first failing step. fchmod restores set-id and sticky bits that the creation mode
    // dropped and overrides umask: an existing 04755 file gives a temporary file created as 0755
    // less umask, then set to 04755.
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        std::error_code ignored;
        // Removal errors are ignored: the write has already failed and the target still has its
        // old content.
        std::filesystem::remove(temp, ignored);
        return WriteFileResult::kWriteFailed;
    }
    // The rename only becomes durable once the folder's entry is synced; an empty parent path
    // means the current folder.
    SyncFolder(folder);
    return WriteFileResult::kOk;
}

}  // namespace wendra
