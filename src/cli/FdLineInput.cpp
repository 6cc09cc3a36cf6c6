#include "cli/FdLineInput.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace wendra::cli {
namespace {

// Switches the terminal's echo off while it lives; the line editing of the terminal stays.
class CEchoOff {
public:
    explicit CEchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~CEchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

CFdLineInput::CFdLineInput(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = UniqueFd(fds[0]);
        wakeWrite_ = UniqueFd(fds[1]);
    }
}

void CFdLineInput::Interrupt() {
    if (!wakeWrite_.Valid()) return;
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.Get(), &byte, 1);
}

void CFdLineInput::DrainWakeups() {
    if (!wakeRead_.Valid()) return;
    char bytes[64];
    while (::read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
    }
}

void CFdLineInput::SetKeyMode(bool on) {
    if (!terminal_ || on == keyMode_) return;
    if (on) {
        if (::tcgetattr(fd_, &lineMode_) != 0) return;
        termios keys = lineMode_;
        // Ctrl-C keeps raising SIGINT (ISIG stays on).
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        keyMode_ = ::tcsetattr(fd_, TCSANOW, &keys) == 0;
    } else {
        ::tcsetattr(fd_, TCSANOW, &lineMode_);
        keyMode_ = false;
        // Keys typed for the worker are no answer to anything.
        buffer_.clear();
    }
}

int CFdLineInput::PollKey() {
    if (!keyMode_) return -1;
    if (buffer_.empty()) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return -1;
        char chunk[64];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) return -1;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const int key = static_cast<unsigned char>(buffer_.front());
    buffer_.erase(0, 1);
    return key;
}

CLineInput::ReadResult CFdLineInput::ReadLine(std::string& line, bool hidden) {
    line.clear();
    if (keyMode_) {
        // A question while the worker runs: lines as usual, then keys again.
        SetKeyMode(false);
        const ReadResult result = ReadLine(line, hidden);
        SetKeyMode(true);
        return result;
    }
    if (hidden && terminal_) {
        const CEchoOff echoOff(fd_);
        return ReadLineFromFd(line);
    }
    return ReadLineFromFd(line);
}

CLineInput::ReadResult CFdLineInput::ReadLineFromFd(std::string& line) {
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return ReadResult::kLine;
        }
        if (ended_) {
            if (buffer_.empty()) return ReadResult::kEnd;
            line = std::move(buffer_);  // the last line without a line end
            buffer_.clear();
            return ReadResult::kLine;
        }
        if (buffer_.size() >= kMaxLineBytes) {
            // Nobody types that much into one answer: hand it over rather than grow without bound.
            line = std::move(buffer_);
            buffer_.clear();
            return ReadResult::kLine;
        }

        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        const nfds_t count = wakeRead_.Valid() ? 2 : 1;
        const int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;  // the signal itself is handled elsewhere; its wake-up follows
            ended_ = true;
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            DrainWakeups();
            return ReadResult::kInterrupted;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;

        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace wendra::cli
