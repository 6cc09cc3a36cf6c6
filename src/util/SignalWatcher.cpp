/*
 * Carries signals from an asynchronous handler to a thread through a pipe. OnSignal writes one
 * byte per signal to the write end published in gWriteFd, and Watch reads those bytes and calls
 * onSignal_. gWriteFd also serves as the one-watcher-per-process lock. gPrevious keeps the
 * replaced handlers, by position in signals_, for the destructor to restore.
 */
#include "util/SignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace wendra {
namespace {

// Zero is no signal number, so it cannot be mistaken for a delivered signal.
constexpr char kStopByte = 0;

std::atomic<int> gWriteFd{-1};
struct sigaction gPrevious[CSignalWatcher::kMaxSignals];

extern "C" void OnSignal(int signal) {
    // write may change errno, and the interrupted code must see its own value.
    const int savedErrno = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // The write end is non-blocking, so when the pipe is full the byte is dropped instead of
        // the handler stalling.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CSignalWatcher::CSignalWatcher(std::function<void(int)> onSignal, std::initializer_list<int> signals)
    : onSignal_(std::move(onSignal)), signals_(signals) {
    // More signals would overrun gPrevious, so the watcher stays inactive.
    if (signals_.size() > kMaxSignals) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    readEnd_ = UniqueFd(fds[0]);
    writeEnd_ = UniqueFd(fds[1]);
    // The handler must never block, whatever the watcher thread does.
    ::fcntl(writeEnd_.Get(), F_SETFL, ::fcntl(writeEnd_.Get(), F_GETFL) | O_NONBLOCK);

    int expected = -1;
    // Claims the global slot; when another watcher holds it, this one stays inactive.
    if (!gWriteFd.compare_exchange_strong(expected, writeEnd_.Get())) return;

    // The thread starts before any handler is installed, so a reader exists for the first byte.
    thread_ = std::thread([this] { Watch(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        action.sa_flags = signals_[i] == SIGWINCH ? SA_RESTART : 0;
        ::sigaction(signals_[i], &action, &gPrevious[i]);
    }
    active_ = true;
}

CSignalWatcher::~CSignalWatcher() {
    if (active_) {
        // The handlers go back first, so no new bytes arrive after the stop byte.
        for (std::size_t i = 0; i < signals_.size(); ++i)
            ::sigaction(signals_[i], &gPrevious[i], nullptr);
    }
    if (thread_.joinable()) {
        // The stop byte follows any signal already written, so those are still delivered.
        const char byte = kStopByte;
        // On a full pipe it waits up to 100 ms for room and retries, because join returns only
        // after the stop byte gets through.
        while (::write(writeEnd_.Get(), &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd writable{writeEnd_.Get(), POLLOUT, 0};
                ::poll(&writable, 1, 100);
            }
        }
        thread_.join();
    }
    int mine = writeEnd_.Get();
    // Frees the slot only if it still holds this watcher's descriptor, so a watcher that lost the
    // race leaves the other's in place.
    gWriteFd.compare_exchange_strong(mine, -1);
}

void CSignalWatcher::Watch() {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(readEnd_.Get(), &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error also ends the thread.
        if (n <= 0 || byte == kStopByte) return;
        if (onSignal_) onSignal_(static_cast<unsigned char>(byte));
    }
}

}  // namespace wendra
