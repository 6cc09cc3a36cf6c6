/*
 * A counter that each SyncFsFault raises for its lifetime makes this syncfs() fail with EIO;
 * otherwise calls pass to the next definition.
 */
#include "SyncFsFault.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> theFaults{0};

}  // namespace

extern "C" int syncfs(int fd) noexcept {
    if (theFaults.load() > 0) {
        errno = EIO;
        return -1;
    }
    using Real = int (*)(int);
    // Looked up once, on the first call made while no fault is active.
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

namespace wendra::test {

SyncFsFault::SyncFsFault() {
    ++theFaults;
}

SyncFsFault::~SyncFsFault() {
    --theFaults;
}

}  // namespace wendra::test
