/*
 * Mounts a tmpfs when constructed and records either success or errno. The destructor unmounts it
 * only if the mount succeeded.
 */
#include "support/TmpfsMount.h"

#include <sys/mount.h>

#include <cerrno>

namespace wendra::test {

TmpfsMount::TmpfsMount(const std::filesystem::path& where, const std::string& options) : where_(where) {
    std::filesystem::create_directories(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = errno;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH lets the unmount succeed even while files there are still open.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace wendra::test
