#include "util/PathHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return {};
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A bind mount keeps the device number of its source: only the kernel's mount flag tells.
bool IsMountRoot(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The folder is compared by identity, so that "/./", "//", "$HOME/" or a link to either are all
// recognised, whatever spelling reaches them.
bool IsProtected(const struct stat& folder) {
    struct stat st {};
    if (::stat("/", &st) == 0 && SameFile(st, folder)) return true;
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return false;
    std::error_code error;
    std::filesystem::path at = std::filesystem::weakly_canonical(home, error);
    if (error) at = home.lexically_normal();
    for (;;) {
        if (::stat(at.c_str(), &st) == 0 && SameFile(st, folder)) return true;
        if (!at.has_relative_path()) break;
        at = at.parent_path();
    }
    return false;
}

struct Tally {
    int removed = 0;
    bool failed = false;
};

// Empties the folder open as `folder`. Entries are read first and removed afterwards, so that
// removing never disturbs the directory stream.
void EmptyFolder(int folder, dev_t device, bool recurse, Tally& tally) {
    const int streamFd = ::dup(folder);
    if (streamFd < 0) {
        tally.failed = true;
        return;
    }
    UniqueDir stream(::fdopendir(streamFd));
    if (!stream) {
        ::close(streamFd);
        tally.failed = true;
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) tally.failed = true;
    stream.reset();

    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) tally.failed = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(folder, name.c_str(), 0) == 0)
                ++tally.removed;
            else if (errno != ENOENT)
                tally.failed = true;
            continue;
        }
        if (!recurse) continue;
        // O_NOFOLLOW: should the entry have become a link since fstatat, it is not entered.
        UniqueFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!sub.Valid() || ::fstat(sub.Get(), &opened) != 0 || !SameFile(opened, st) ||
            opened.st_dev != device || IsMountRoot(sub.Get())) {
            tally.failed = true;
            continue;
        }
        EmptyFolder(sub.Get(), device, true, tally);
        sub.Reset();
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0)
            ++tally.removed;
        else
            tally.failed = true;
    }
}

}  // namespace

std::string AddTrailingSeparator(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

int DeleteTreeAt(int parent, const std::string& name, bool recurse, bool removeSelf) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return -1;
    struct stat self {};
    if (::fstatat(parent, name.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
    // A link is not a folder of ours: neither it nor what it points to is touched.
    if (!S_ISDIR(self.st_mode)) return -1;
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    struct stat above {};
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || !SameFile(st, self) ||
        ::fstat(parent, &above) != 0)
        return -1;
    // Another file system mounted here is not emptied, whatever it holds.
    if (st.st_dev != above.st_dev || IsMountRoot(folder.Get())) return -1;
    if (IsProtected(st)) return 0;

    Tally tally;
    EmptyFolder(folder.Get(), st.st_dev, recurse, tally);
    folder.Reset();
    if (removeSelf) {
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
            ++tally.removed;
        else
            tally.failed = true;
    }
    return tally.failed ? -1 : tally.removed;
}

int DeleteTree(const std::filesystem::path& path, bool recurse, bool removeSelf) {
    // Without trailing separators, so that "link/" names the link and not its target.
    std::string name = path.string();
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (name.empty()) return 0;
    struct stat self {};
    if (::lstat(name.c_str(), &self) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(self.st_mode)) {
        // The link goes when asked to; the folder it points to is never emptied through it.
        struct stat target {};
        if (::stat(name.c_str(), &target) == 0 && IsProtected(target)) return 0;
        if (!removeSelf) return -1;
        return ::unlink(name.c_str()) == 0 ? 1 : -1;
    }
    if (!S_ISDIR(self.st_mode)) return -1;
    // Protected folders are refused however they are spelled, "/" included.
    if (IsProtected(self)) return 0;
    const std::filesystem::path whole(name);
    std::filesystem::path parentPath = whole.parent_path();
    if (parentPath.empty()) parentPath = ".";
    const UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid()) return -1;
    return DeleteTreeAt(parent.Get(), whole.filename().string(), recurse, removeSelf);
}

bool IsProtectedFolder(const std::filesystem::path& path) {
    if (path.empty()) return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && IsProtected(st);
}

}  // namespace wendra
