/*
 * Fills the buffer from getrandom in a loop, because one call may return fewer bytes than asked.
 * It retries when a signal interrupts a call; any other error fails the whole fill.
 */
#include "catalogue/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace wendra::catalogue {

bool FillSecureRandom(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace wendra::catalogue
