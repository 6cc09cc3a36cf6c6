/*
 * Writes extracted items below a root folder only through directory descriptors opened with
 * O_NOFOLLOW, and so never follows a link on the way. Open sets the root descriptor, and Walk
 * descends component by component from it. Walk stores every descriptor it opens in a cache keyed
 * by the joined path prefix; OpenParent, MakeDirectory and ApplyDirectoryAttributes build on it.
 * Files and links are created by unlinking whatever is there and making a new entry. Folder modes
 * and times are queued by RememberDirectory and applied once at the end, after which the queue and
 * the cache are emptied. ReadProcessUmask gives the current mask without leaving it changed.
 */
#include "pipeline/SevenZipOutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace wendra {

namespace {

// Folders kept open; a full cache is simply emptied (archives list items folder by folder).
constexpr std::size_t kMaxCachedFolders = 64;

// O_PATH descriptors serve only as anchors for the *at calls; O_DIRECTORY makes anything other
// than a real folder fail to open.
constexpr int kFolderOpenFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes a file or link in the way; a folder is never removed (EISDIR).
int RemoveEntry(int parentFd, const std::string& name) {
    // Flags of 0 make unlinkat refuse a folder; an entry that is already absent counts as success.
    if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace

mode_t ReadProcessUmask() {
    const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (status.Valid()) {
        char buffer[4096];
        std::size_t size = 0;
        // Only the first 4096 bytes are read; EINTR retries, and end of file or an error stops the
        // loop.
        while (size < sizeof buffer) {
            const ssize_t n = ::read(status.Get(), buffer + size, sizeof buffer - size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size += static_cast<std::size_t>(n);
        }
        const std::string_view text(buffer, size);
        // The leading newline anchors the key at the start of a line, so no other field that ends
        // in "Umask:" can match.
        constexpr std::string_view kKey = "\nUmask:";
        if (const std::size_t at = text.find(kKey); at != std::string_view::npos) {
            std::size_t pos = at + kKey.size();
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                ++pos;
            unsigned value = 0;
            // Base 8, so "0022" reads as 022; the result is masked to the permission bits.
            const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value, 8);
            if (error == std::errc() && end != text.data() + pos) return static_cast<mode_t>(value & 0777);
        }
    }
    // Without /proc: the only way to read it is to set it; restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask & 0777;
}

int SevenZipOutputFolder::Open(const std::filesystem::path& root) {
    std::error_code ec;
    // Existing folders are not an error for create_directories; any other failure returns its
    // errno value.
    std::filesystem::create_directories(root, ec);
    if (ec) return ec.value();
    // A link planted where the folder belongs is not the folder: never unpack through it.
    root_ = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return root_.Valid() ? 0 : errno;
}

int SevenZipOutputFolder::Walk(const std::vector<std::string>& components, std::size_t count, bool create,
                               int& fd) {
    fd = root_.Get();
    // Clearing closes descriptors that earlier Walk results pointed to, which is why OpenParent
    // duplicates the one it hands out.
    if (cache_.size() + count > kMaxCachedFolders) cache_.clear();
    std::string key;
    // Keys are growing prefixes: for "a/b/c" with count 3 they are "a", "a/b" and "a/b/c".
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) key += '/';
        key += components[i];
        if (const auto it = cache_.find(key); it != cache_.end()) {
            fd = it->second.Get();
            continue;
        }
        const char* name = components[i].c_str();
        UniqueFd next(::openat(fd, name, kFolderOpenFlags));
        if (!next.Valid() && errno == ENOENT && create) {
            // The requested mode 0777 is reduced by the umask; EEXIST from a concurrent creation
            // is tolerated and the entry is opened again.
            if (::mkdirat(fd, name, 0777) != 0 && errno != EEXIST) return errno;
            next = UniqueFd(::openat(fd, name, kFolderOpenFlags));
        }
        // An entry that is a link or a file fails to open here, so the walk stops before passing
        // through it.
        if (!next.Valid()) return errno;
        fd = next.Get();
        cache_.emplace(key, std::move(next));
    }
    return 0;
}

int SevenZipOutputFolder::OpenParent(const SevenZipItemPath& item, UniqueFd& parent) {
    const auto& components = item.Components();
    int fd = -1;
    // Parse never yields an empty path, so size() - 1 cannot wrap; a single-component item walks 0
    // steps and gets the root.
    if (const int error = Walk(components, components.size() - 1, true, fd); error != 0) return error;
    // The walked descriptor is owned by the cache or the root and may be closed by a later Walk;
    // the caller gets its own copy.
    parent = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return parent.Valid() ? 0 : errno;
}

int SevenZipOutputFolder::MakeDirectory(const SevenZipItemPath& item) {
    int fd = -1;
    return Walk(item.Components(), item.Components().size(), true, fd);
}

int SevenZipOutputFolder::CreateFile(int parentFd, const std::string& name, mode_t mode, UniqueFd& file) {
    // A new inode rather than truncating the old one: an existing hard link or link must not lead
    // the write to another file.
    if (const int error = RemoveEntry(parentFd, name); error != 0) return error;
    file = UniqueFd(
        ::openat(parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    return file.Valid() ? 0 : errno;
}

int SevenZipOutputFolder::CreateLink(int parentFd, const std::string& name, const std::string& target,
                                     const std::optional<timespec>& mtime) {
    if (const int error = RemoveEntry(parentFd, name); error != 0) return error;
    if (::symlinkat(target.c_str(), parentFd, name.c_str()) != 0) return errno;
    if (mtime) {
        // UTIME_OMIT leaves the access time unchanged; AT_SYMLINK_NOFOLLOW below sets the link's
        // own time, not its target's.
        const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        if (::utimensat(parentFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    return 0;
}

void SevenZipOutputFolder::RememberDirectory(const SevenZipItemPath& item, std::optional<mode_t> mode,
                                             std::optional<timespec> mtime) {
    // A folder with nothing to set is not queued.
    if (mode || mtime) pending_.push_back({item, mode, mtime});
}

std::size_t SevenZipOutputFolder::ApplyDirectoryAttributes() {
    // stable_sort keeps archive order among folders of equal depth.
    std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
        return a.item.Components().size() > b.item.Components().size();
    });
    std::size_t failures = 0;
    for (const auto& dir : pending_) {
        const auto& components = dir.item.Components();
        int parentFd = -1;
        // With `create` false, a folder that has gone missing counts as a failure rather than
        // being made again.
        if (Walk(components, components.size() - 1, false, parentFd) != 0) {
            ++failures;
            continue;
        }
        const char* name = components.back().c_str();
        struct stat st {};
        // Checked without following links, so a link that has replaced the folder is not changed.
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            ++failures;
            continue;
        }
        bool ok = true;
        if (dir.mode) ok = ::fchmodat(parentFd, name, *dir.mode, 0) == 0;
        if (dir.mtime) {
            const timespec times[2] = {{0, UTIME_OMIT}, *dir.mtime};
            // `&& ok` keeps an earlier chmod failure, while the times are still attempted.
            ok = ::utimensat(parentFd, name, times, AT_SYMLINK_NOFOLLOW) == 0 && ok;
        }
        if (!ok) ++failures;
    }
    pending_.clear();
    // Emptying the cache closes every cached descriptor, so later calls start again from the root.
    cache_.clear();
    return failures;
}

}  // namespace wendra
