/*
 * Wrappers around pread, pwrite and write that keep calling until every byte has moved, retrying
 * on EINTR and continuing after short transfers, plus fsync helpers for one file and for a
 * folder's entries. The positional pair leaves the descriptor's file position alone, while
 * WriteAll advances it.
 */
#include "util/FdIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/UniqueFd.h"

namespace wendra {

bool ReadExactlyAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        // EINTR means nothing was transferred, so the same call is simply repeated with unchanged
        // arguments.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file became shorter
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A pwrite that moves zero bytes counts as failure, since repeating it could loop forever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncFile(const std::filesystem::path& file) {
    // A read-only descriptor is enough for fsync, so files without write permission can still be
    // synced.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

void SyncFolder(const std::filesystem::path& folder) {
    // An empty path would make open fail, so "." stands for the current folder.
    const UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

}  // namespace wendra
