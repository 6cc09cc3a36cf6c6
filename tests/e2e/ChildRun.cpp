/*
 * Runs a program as a child process and gathers what it writes on one or more descriptors. The
 * order is: the constructor sizes the channels, the caller forks, the child calls SetUpChild and
 * then Command::Exec, and the parent calls Started with the child's pid. ReadSome polls every open
 * channel and appends what arrives. ReadUntil and WaitForTextOn repeat it until a condition holds.
 * Finish reaps the child, drains the last output and turns the wait status into one number, while
 * the destructor kills and reaps a child nobody finished.
 */
#include "e2e/ChildRun.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

namespace wendra::test::cli_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero so that a deadline already past gives poll a zero timeout instead of a negative
// one, which would wait forever.
std::chrono::milliseconds Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// The pointers point into each string's own buffer, so the strings must not change afterwards. The
// closing nullptr is the end mark that execve needs.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildRun::Command::Command(const std::string& program, const std::vector<std::string>& args,
                           std::vector<std::string> environment)
    : environment_(std::move(environment)) {
    // The program is argv[0], and Exec passes the same string as the path to run.
    argv_.push_back(program);
    argv_.insert(argv_.end(), args.begin(), args.end());
    // The pointers are taken only once argv_ is complete, since a later insert could move the
    // strings they point into.
    argvPointers_ = PointersTo(argv_);
    environmentPointers_ = PointersTo(environment_);
}

void ChildRun::Command::Exec() const {
    ::execve(argvPointers_[0], argvPointers_.data(), environmentPointers_.data());
}

// The test process's pid is recorded before fork so that the child can compare it with getppid.
ChildRun::ChildRun(std::size_t channels)
    : parent_(::getpid()), channels_(channels), polled_(channels, pollfd{-1, POLLIN, 0}) {}

ChildRun::~ChildRun() {
    // pid_ stays -1 when the start failed before fork.
    if (pid_ > 0 && !status_) KillAndReap();
}

void ChildRun::SetUpChild() const {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal will ever come, and the child is
    // then reparented. Exiting with 127 keeps an orphan from running on.
    if (::getppid() != parent_) ::_exit(127);
    // Ignored dispositions and the signal mask survive execve, so both are reset here.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGWINCH})
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ChildRun::Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

void ChildRun::KillAndReap() {
    ::kill(pid_, SIGKILL);
    Reap();
}

void ChildRun::Signal(int signal) {
    // A reaped pid may already belong to another process, so signals go only to a started child
    // that has not been reaped.
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::size_t ChildRun::ReceivedSize() const {
    std::size_t size = 0;
    for (const Channel& channel : channels_)
        size += channel.text.size();
    return size;
}

bool ChildRun::ReadSome(std::chrono::milliseconds timeout) {
    bool open = false;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        // poll skips the -1 of an ended channel.
        polled_[i] = pollfd{channels_[i].fd.Get(), POLLIN, 0};
        open = open || channels_[i].fd.Valid();
    }
    if (!open) return false;
    // A timeout or a failed poll returns true, because the channels are still open and the caller
    // may try again.
    if (::poll(polled_.data(), polled_.size(), static_cast<int>(timeout.count())) <= 0) return true;
    open = false;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& channel = channels_[i];
        // revents also reports POLLHUP and POLLERR, and the read that follows them returns 0 or
        // fails, which ends the channel.
        if (polled_[i].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(channel.fd.Get(), buffer, sizeof buffer);
            if (n > 0)
                channel.text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                channel.fd.Reset();  // the end, or EIO once a terminal's program side has closed
        }
        open = open || channel.fd.Valid();
    }
    return open;
}

bool ChildRun::ReadUntil(const std::function<bool()>& found, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before any read, so text already buffered matches at once.
        if (found()) return true;
        if (Clock::now() >= deadline || !ReadSome(Remaining(deadline))) return false;
    }
}

bool ChildRun::WaitForTextOn(std::size_t channel, std::string_view text, std::chrono::milliseconds timeout) {
    Channel& on = channels_[channel];
    return ReadUntil(
        [&] {
            // The search starts after the last match. For example, with "ok ok" the first wait for
            // "ok" sets consumed to 2, and the next wait finds the second "ok" at 3.
            const std::size_t found = on.text.find(text, on.consumed);
            if (found == std::string::npos) return false;
            on.consumed = found + text.size();
            return true;
        },
        timeout);
}

int ChildRun::Finish(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!status_) {
        // Slices of at most 20 ms keep the WNOHANG check frequent. Once every channel has ended,
        // ReadSome returns at once, and the 2 ms sleep keeps the loop from spinning.
        if (!ReadSome(std::min(Remaining(deadline), std::chrono::milliseconds(20))))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        } else if (Clock::now() >= deadline) {
            KillAndReap();
            return -1;
        }
    }
    // What the program wrote just before it ended (a program it started might hold the descriptors:
    // stop when nothing more comes).
    for (;;) {
        const std::size_t before = ReceivedSize();
        if (!ReadSome(std::chrono::milliseconds(20)) || ReceivedSize() == before) break;
    }
    const int status = *status_;
    // For example, a child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace wendra::test::cli_e2e
