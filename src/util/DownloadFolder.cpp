/*
 * Opens one directory descriptor and resolves every entry name relative to it, after checking that
 * the name is a single path component. Stat, removal and creation use the *at calls, and lookups
 * don't follow a link found in the folder. Results are errno values, and 0 also stands for an
 * entry that is already gone.
 */
#include "util/DownloadFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/PathHelpers.h"

namespace wendra {

// A NUL would cut the name short in the C calls below.
bool CDownloadFolder::IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool CDownloadFolder::Open(const std::filesystem::path& folder) {
    // The old descriptor is dropped and the new path recorded even when the open fails, so IsOpen
    // is false after a failed Open.
    fd_.Reset();
    path_ = folder;
    error_ = 0;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        error_ = errno;
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

CDownloadFolder::Entry CDownloadFolder::Stat(std::string_view name) const {
    Entry entry;
    if (!fd_.Valid() || !IsPlainName(name)) return entry;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target; any failure, missing
    // entry or not, leaves kNone.
    if (::fstatat(fd_.Get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    if (S_ISREG(st.st_mode)) {
        entry.kind = Kind::kFile;
        entry.size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = Kind::kFolder;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = Kind::kLink;
    } else {
        entry.kind = Kind::kOther;
    }
    return entry;
}

int CDownloadFolder::RemoveFile(std::string_view name) const {
    if (!fd_.Valid() || !IsPlainName(name)) return EINVAL;
    switch (Stat(name).kind) {
        case Kind::kNone:
            // Nothing under that name counts as removed.
            return 0;
        case Kind::kFile:
            break;
        case Kind::kLink:
            return ELOOP;
        case Kind::kFolder:
        case Kind::kOther:
            return EISDIR;
    }
    // unlinkat never follows a link: should the file have been swapped for one meanwhile, only
    // that link goes.
    if (::unlinkat(fd_.Get(), std::string(name).c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

int CDownloadFolder::RemoveFolder(std::string_view name) const {
    if (!fd_.Valid() || !IsPlainName(name)) return EINVAL;
    switch (Stat(name).kind) {
        case Kind::kNone:
            return 0;
        case Kind::kFolder:
            break;
        case Kind::kLink:
            return ELOOP;
        case Kind::kFile:
        case Kind::kOther:
            return ENOTDIR;
    }
    // Any -1 from DeleteTreeAt is reported as EIO.
    return DeleteTreeAt(fd_.Get(), std::string(name), true, true) == -1 ? EIO : 0;
}

UniqueFd CDownloadFolder::MakeFolder(std::string_view name, bool& created, int& error) const {
    created = false;
    error = 0;
    if (!fd_.Valid() || !IsPlainName(name)) {
        error = EINVAL;
        return {};
    }
    const std::string entry(name);
    // Mode 0777 is narrowed by the umask; an existing entry (EEXIST) of any kind goes on to the
    // open, where O_DIRECTORY with O_NOFOLLOW turns away a file or a link.
    if (::mkdirat(fd_.Get(), entry.c_str(), 0777) == 0)
        created = true;
    else if (errno != EEXIST) {
        error = errno;
        return {};
    }
    UniqueFd folder(::openat(fd_.Get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // created stays true when the folder was made but cannot then be opened.
    if (!folder.Valid()) {
        // Whatever errno the kernel chose for a link, it is named as one.
        error = Stat(name).kind == Kind::kLink ? ELOOP : errno;
        return {};
    }
    return folder;
}

}  // namespace wendra
