/*
 * Starts wendra-cli as a child process whose standard input, output and error are pipes, with an
 * environment made from the test's own minus the variables in kDropped plus the run's paths. A
 * fourth close-on-exec pipe reports whether exec worked: the child writes its errno into it on
 * failure, while a successful exec closes it so the parent reads end-of-file. Once started, Send
 * feeds standard input, WaitForLine scans the captured output line by line from its consumed
 * offset, and Transcript joins both captured streams.
 */
#include "e2e/CliRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace wendra::test::cli_e2e {
namespace {

// Variables of the test's own surroundings that would change what the program does.
constexpr std::string_view kDropped[] = {"LANGUAGE",        "LC_ALL",  "LC_MESSAGES",    "LANG",
                                         "WENDRA_CONFIG",   "TMPDIR",  "HOME",           "XDG_DOWNLOAD_DIR",
                                         "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"};

// Both ends are close-on-exec, so the program inherits none of them except the copies that dup2
// places on 0, 1 and 2. The read end comes first in the pair.
std::pair<UniqueFd, UniqueFd> MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::vector<std::string> CliEnvironmentStrings(const CliEnvironment& environment) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Without an '=', find gives npos and the whole entry counts as the name.
        const std::string_view name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string_view drop : kDropped)
            dropped = dropped || name == drop;
        if (!dropped) result.emplace_back(text);
    }
    // These names were dropped above, so each appears once; entries of `extra` come last.
    result.push_back("WENDRA_CONFIG=" + environment.config.string());
    result.push_back("HOME=" + environment.home.string());
    result.push_back("TMPDIR=" + environment.tmp.string());
    for (const auto& [name, value] : environment.extra)
        result.push_back(name + "=" + value);
    return result;
}

// The 2 matches the two channel indices, kOutput and kErrors, filled at the end of the
// constructor.
CliRun::CliRun(const std::vector<std::string>& args, const CliEnvironment& environment) : ChildRun(2) {
    // A child that has ended must not take the test with it when an answer is written.
    static const bool pipeSignalIgnored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipeSignalIgnored;

    // Built before the fork, so the child only has to call Exec.
    const Command command(kCliBinary, args, CliEnvironmentStrings(environment));
    auto [inRead, inWrite] = MakePipe();
    auto [outRead, outWrite] = MakePipe();
    auto [errRead, errWrite] = MakePipe();
    auto [execRead, execWrite] = MakePipe();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        SetUpChild();
        // Exec runs only if all three redirections succeeded; any failure, including an Exec that
        // returns, falls through with errno set.
        if (::dup2(inRead.Get(), 0) >= 0 && ::dup2(outWrite.Get(), 1) >= 0 && ::dup2(errWrite.Get(), 2) >= 0)
            command.Exec();
        // The errno is kept before write can change it. _exit skips the atexit handlers and stream
        // flushing of the test process copied into the child.
        const int error = errno;
        (void)!::write(execWrite.Get(), &error, sizeof error);
        ::_exit(127);
    }
    Started(pid);
    // The parent must close its own copy of the write end, or the read below would never see
    // end-of-file after a successful exec.
    execWrite.Reset();
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(execRead.Get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // n == 0 means the pipe closed without data, so exec succeeded; n > 0 means the child sent its
    // errno and has exited with 127, so it is reaped before throwing.
    if (n > 0) {
        Reap();
        throw std::runtime_error("cannot start " + kCliBinary + ": " + std::strerror(error));
    }
    // The parent's copies of inRead, outWrite and errWrite stay in locals and are dropped when the
    // constructor ends.
    input_ = std::move(inWrite);
    ChannelAt(kOutput).fd = std::move(outRead);
    ChannelAt(kErrors).fd = std::move(errRead);
}

// Loops over partial writes and retries on EINTR. A failed write, such as EPIPE once the child is
// gone (SIGPIPE is ignored), silently drops the rest. After CloseInput it does nothing.
void CliRun::Send(std::string_view text) {
    while (!text.empty() && input_.Valid()) {
        const ssize_t n = ::write(input_.Get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program has closed its input or ended
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The predicate rescans from output.consumed on each call and tests only lines ending in '\n',
// without that '\n'. For example, with text "a\nb\nc", consumed 0 and a match for "b", it returns
// "b" and sets consumed to 4, so "a" is skipped by later calls and the unfinished "c" is not
// tested yet.
std::optional<std::string> CliRun::WaitForLine(const std::function<bool(std::string_view)>& match,
                                               std::chrono::milliseconds timeout) {
    Channel& output = ChannelAt(kOutput);
    std::optional<std::string> matched;
    ReadUntil(
        [&] {
            std::size_t start = output.consumed;
            for (std::size_t end = output.text.find('\n', start); end != std::string::npos;
                 start = end + 1, end = output.text.find('\n', start)) {
                std::string line = output.text.substr(start, end - start);
                if (match(line)) {
                    output.consumed = end + 1;
                    matched = std::move(line);
                    return true;
                }
            }
            return false;
        },
        timeout);
    // Stays empty when ReadUntil returned without the predicate having matched.
    return matched;
}

std::string CliRun::Transcript() const {
    return "--- standard output ---\n" + Output() + "\n--- standard error ---\n" + Errors();
}

}  // namespace wendra::test::cli_e2e
