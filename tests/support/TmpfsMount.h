#pragma once

#include <filesystem>
#include <string>

namespace wendra::test {

// A small tmpfs mounted for one test (`options` as mount(8) takes them, e.g. "size=2m"); unmounted
// (lazily, a process may still hold it) at the end. Mounting needs root: a test without it skips.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& where, const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    // errno of the mount that failed.
    int Error() const { return error_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace wendra::test
