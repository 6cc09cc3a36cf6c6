#include "e2e/PtyRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace wendra::test::cli_e2e {

using Clock = std::chrono::steady_clock;

PtyRun::PtyRun(const std::vector<std::string>& args, const CliEnvironment& environment,
               unsigned short columns, const std::optional<std::filesystem::path>& outputFile) {
    std::vector<std::string> argv = {kCliBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = CliEnvironmentStrings(environment);
    env.push_back("TERM=xterm");
    std::vector<char*> argvPointers;
    for (std::string& a : argv)
        argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& e : env)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);
    UniqueFd output;
    if (outputFile) {
        output = UniqueFd(::open(outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!output.Valid()) throw std::runtime_error("cannot create " + outputFile->string());
    }

    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    const pid_t parent = ::getpid();
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGWINCH})
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (output.Valid()) ::dup2(output.Get(), STDOUT_FILENO);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    master_ = UniqueFd(master);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
}

PtyRun::~PtyRun() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void PtyRun::Type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(master_.Get(), keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyRun::Resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(master_.Get(), TIOCSWINSZ, &size);
}

bool PtyRun::ReadSome(std::chrono::milliseconds timeout) {
    if (!master_.Valid()) return false;
    pollfd ready{master_.Get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_.Get(), buffer, sizeof buffer);
    if (n > 0) {
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    // EIO once the child has closed its side.
    master_.Reset();
    return false;
}

bool PtyRun::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t found = screen_.find(text, consumed_);
        if (found != std::string::npos) {
            consumed_ = found + text.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadSome(left)) return false;
    }
}

bool PtyRun::WaitForEchoOff(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // The master reports the settings of the program's side.
        termios settings{};
        if (::tcgetattr(master_.Get(), &settings) == 0 && (settings.c_lflag & ECHO) == 0) return true;
        if (Clock::now() >= deadline) return false;
        ReadSome(std::chrono::milliseconds(5));
    }
}

int PtyRun::Finish(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!status_) {
        if (master_.Valid())
            ReadSome(std::chrono::milliseconds(20));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        } else if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            return -1;
        }
    }
    while (ReadSome(std::chrono::milliseconds(20))) {
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

std::vector<std::string> StatusDraws(std::string_view screen) {
    std::vector<std::string> draws;
    constexpr std::string_view kClearLine = "\x1b[K";
    for (std::size_t end = screen.find(kClearLine); end != std::string_view::npos;
         end = screen.find(kClearLine, end + 1)) {
        const std::size_t start = screen.rfind('\r', end);
        if (start == std::string_view::npos) continue;
        std::string text;
        // Without control sequences ("\x1b[" parameters and a final letter).
        for (std::size_t i = start + 1; i < end; ++i) {
            if (screen[i] == '\x1b' && i + 1 < end && screen[i + 1] == '[') {
                i += 2;
                while (i < end &&
                       !((screen[i] >= 'A' && screen[i] <= 'Z') || (screen[i] >= 'a' && screen[i] <= 'z')))
                    ++i;
                continue;
            }
            text += screen[i];
        }
        if (!text.empty()) draws.push_back(text);
    }
    return draws;
}

}  // namespace wendra::test::cli_e2e
