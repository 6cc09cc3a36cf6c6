#include "e2e/CliRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wendra::test::cli_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Variables of the test's own surroundings that would change what the program does.
constexpr std::string_view kDropped[] = {"LANGUAGE",        "LC_ALL",  "LC_MESSAGES",    "LANG",
                                         "WENDRA_CONFIG",   "TMPDIR",  "HOME",           "XDG_DOWNLOAD_DIR",
                                         "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"};

std::vector<std::string> MakeEnvironment(const CliEnvironment& environment) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string_view drop : kDropped)
            dropped = dropped || name == drop;
        if (!dropped) result.emplace_back(text);
    }
    result.push_back("WENDRA_CONFIG=" + environment.config.string());
    result.push_back("HOME=" + environment.home.string());
    result.push_back("TMPDIR=" + environment.tmp.string());
    for (const auto& [name, value] : environment.extra)
        result.push_back(name + "=" + value);
    return result;
}

}  // namespace

std::vector<std::string> CliEnvironmentStrings(const CliEnvironment& environment) {
    return MakeEnvironment(environment);
}

namespace {

std::pair<UniqueFd, UniqueFd> MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::chrono::milliseconds Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

CliRun::CliRun(const std::vector<std::string>& args, const CliEnvironment& environment) {
    // A child that has ended must not take the test with it when an answer is written.
    static const bool pipeSignalIgnored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipeSignalIgnored;

    std::vector<std::string> argv = {kCliBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = MakeEnvironment(environment);
    std::vector<char*> argvPointers;
    for (std::string& a : argv)
        argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& e : env)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    auto [inRead, inWrite] = MakePipe();
    auto [outRead, outWrite] = MakePipe();
    auto [errRead, errWrite] = MakePipe();
    auto [execRead, execWrite] = MakePipe();
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // The program starts as from a shell: default dispositions, nothing blocked.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(inRead.Get(), 0) >= 0 && ::dup2(outWrite.Get(), 1) >= 0 && ::dup2(errWrite.Get(), 2) >= 0)
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        const int error = errno;
        (void)!::write(execWrite.Get(), &error, sizeof error);
        ::_exit(127);
    }
    execWrite.Reset();
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(execRead.Get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        ::waitpid(pid_, nullptr, 0);
        status_ = 127 << 8;
        throw std::runtime_error("cannot start " + kCliBinary + ": " + std::strerror(error));
    }
    input_ = std::move(inWrite);
    outputPipe_ = std::move(outRead);
    errorPipe_ = std::move(errRead);
}

CliRun::~CliRun() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void CliRun::Send(std::string_view text) {
    while (!text.empty() && input_.Valid()) {
        const ssize_t n = ::write(input_.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program has closed its input or ended
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void CliRun::Signal(int signal) {
    if (!status_) ::kill(pid_, signal);
}

bool CliRun::ReadSome(std::chrono::milliseconds timeout) {
    pollfd fds[2];
    nfds_t count = 0;
    for (UniqueFd* pipe : {&outputPipe_, &errorPipe_}) {
        if (pipe->Valid()) fds[count++] = pollfd{pipe->Get(), POLLIN, 0};
    }
    if (count == 0) return false;
    const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
    if (ready <= 0) return true;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        UniqueFd& pipe = fds[i].fd == outputPipe_.Get() ? outputPipe_ : errorPipe_;
        std::string& text = &pipe == &outputPipe_ ? output_ : errors_;
        char buffer[4096];
        const ssize_t n = ::read(pipe.Get(), buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            pipe.Reset();
    }
    return outputPipe_.Valid() || errorPipe_.Valid();
}

std::optional<std::string> CliRun::WaitForLine(const std::function<bool(std::string_view)>& match,
                                               std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t start = consumed_;
        for (std::size_t end = output_.find('\n', start); end != std::string::npos;
             start = end + 1, end = output_.find('\n', start)) {
            std::string line = output_.substr(start, end - start);
            if (match(line)) {
                consumed_ = end + 1;
                return line;
            }
        }
        if (Clock::now() >= deadline || !ReadSome(Remaining(deadline))) return std::nullopt;
    }
}

bool CliRun::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t found = output_.find(text, consumed_);
        if (found != std::string::npos) {
            consumed_ = found + text.size();
            return true;
        }
        if (Clock::now() >= deadline || !ReadSome(Remaining(deadline))) return false;
    }
}

bool CliRun::WaitForErrorText(std::string_view text, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t found = errors_.find(text, errorsConsumed_);
        if (found != std::string::npos) {
            errorsConsumed_ = found + text.size();
            return true;
        }
        if (Clock::now() >= deadline || !ReadSome(Remaining(deadline))) return false;
    }
}

int CliRun::Finish(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!status_) {
        if (outputPipe_.Valid() || errorPipe_.Valid()) {
            ReadSome(std::min(Remaining(deadline), std::chrono::milliseconds(50)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            status_ = status;
        } else if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            return -1;
        }
    }
    // What the program wrote just before it ended (a program it started might hold the pipes: stop
    // when nothing more comes).
    for (;;) {
        const std::size_t before = output_.size() + errors_.size();
        if (!ReadSome(std::chrono::milliseconds(20)) || output_.size() + errors_.size() == before) break;
    }
    const int status = *status_;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CliRun::Transcript() const {
    return "--- standard output ---\n" + output_ + "\n--- standard error ---\n" + errors_;
}

}  // namespace wendra::test::cli_e2e
