/*
 * Starts wendra-cli under forkpty on a new pseudo-terminal 24 rows high with the given number of
 * columns, adding TERM=xterm to the run's environment. The master side is the single channel
 * kTerminal, whose text collects everything the program writes to the terminal. Type writes
 * keystrokes to the master, Resize changes the window size, and WaitForEchoOff polls the
 * terminal's line settings between short reads. StatusDraws splits such captured text into the
 * texts drawn on a line that is redrawn with "\r" and "\x1b[K".
 */
#include "e2e/PtyRun.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wendra::test::cli_e2e {

PtyRun::PtyRun(const std::vector<std::string>& args, const CliEnvironment& environment,
               unsigned short columns, const std::optional<std::filesystem::path>& outputFile)
    : ChildRun(1) {
    std::vector<std::string> env = CliEnvironmentStrings(environment);
    env.push_back("TERM=xterm");
    const Command command(kCliBinary, args, std::move(env));
    UniqueFd output;
    if (outputFile) {
        // Opened before the fork with truncation and mode 0600. In the child only standard output
        // is moved onto it, while input and error stay on the terminal.
        output = UniqueFd(::open(outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!output.Valid()) throw std::runtime_error("cannot create " + outputFile->string());
    }

    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    // The null name and termios arguments leave the terminal at default settings. The child gets
    // its own session with the new terminal as controlling terminal and standard streams.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        SetUpChild();
        if (output.Valid()) ::dup2(output.Get(), STDOUT_FILENO);
        // If Exec returns, the child ends with 127.
        command.Exec();
        ::_exit(127);
    }
    Started(pid);
    // FD_CLOEXEC is set after the fork, so it only keeps the master out of programs that are
    // started later.
    ChannelAt(kTerminal).fd = UniqueFd(master);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
}

// Same loop as CliRun::Send: partial writes continue, EINTR retries, and any other failure stops
// quietly.
void PtyRun::Type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(Master(), keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The row count stays 24, as in the constructor; the ioctl result is ignored.
void PtyRun::Resize(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(Master(), TIOCSWINSZ, &size);
}

// The settings are checked before the deadline, so even a zero timeout gets one check. ReadSome
// with 5 ms between checks keeps the polling paced.
bool PtyRun::WaitForEchoOff(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The master reports the settings of the program's side.
        termios settings{};
        if (::tcgetattr(Master(), &settings) == 0 && (settings.c_lflag & ECHO) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ReadSome(std::chrono::milliseconds(5));
    }
}

// Each "\x1b[K" is paired with the nearest preceding "\r". For example,
// "\rabc\x1b[K\r\x1b[1mde\x1b[0m\x1b[K" gives "abc" and "de". Two clears after one "\r" both start
// there, so the second also contains the first's text.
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
                // Skips "\x1b[" and moves to the final letter; the loop's ++i then steps past that
                // letter. With no letter before `end`, it stops at `end`.
                i += 2;
                while (i < end &&
                       !((screen[i] >= 'A' && screen[i] <= 'Z') || (screen[i] >= 'a' && screen[i] <= 'z')))
                    ++i;
                continue;
            }
            text += screen[i];
        }
        // A clear with nothing drawn before it adds no entry.
        if (!text.empty()) draws.push_back(text);
    }
    return draws;
}

}  // namespace wendra::test::cli_e2e
