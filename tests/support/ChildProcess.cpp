/*
 * Starts a program with fork and execve, sends a failed exec's errno back through a close-on-exec
 * pipe, and later stops and reaps the program. The constructor prepares everything before forking:
 * the argument pointers, /dev/null as input, the appended output file and the pipe. The child only
 * redirects descriptors and execs. Running polls waitpid and records the wait status when it sees
 * the child end; WaitForExit polls Running, and Stop escalates from the stop signal to SIGKILL.
 * RunProgram combines these into a run-to-completion call that maps the wait status to an exit
 * code.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "util/UniqueFd.h"

extern char** environ;

namespace wendra::test {

namespace {

// Reads errno before the write can change it and sends it to the parent over the pipe; the write's
// result is discarded because the child exits right after.
void WriteErrno(int fd) {
    const int error = errno;
    (void)!::write(fd, &error, sizeof error);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
                           int stopSignal)
    : stopSignal_(stopSignal) {
    if (argv.empty()) throw std::runtime_error("ChildProcess: no program given");
    // A name without a slash is searched like a command; a name with a slash, relative or
    // absolute, is used as given.
    const std::filesystem::path program =
        argv[0].find('/') == std::string::npos ? FindExecutable(argv[0]) : std::filesystem::path(argv[0]);
    if (program.empty()) throw std::runtime_error("cannot start " + argv[0] + ": not found");
    // Everything the child needs is made before fork: between fork and exec it only makes system calls.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // O_APPEND makes several runs into one file add to it, and mode 0600 applies only when the
    // file is created.
    UniqueFd output(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!input.Valid() || !output.Valid())
        throw std::runtime_error("cannot open the output of " + argv[0] + ": " + std::strerror(errno));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect: the child then has a new parent and exits with 127.
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // A peer must not outlive a test process that is killed (time-out, crash).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        // dup2 gives descriptors 0, 1 and 2 without close-on-exec, so the program keeps them while
        // the originals close at exec.
        if (::dup2(input.Get(), 0) < 0 || ::dup2(output.Get(), 1) < 0 || ::dup2(output.Get(), 2) < 0) {
            WriteErrno(writeEnd.Get());
            ::_exit(127);
        }
        ::execve(program.c_str(), pointers.data(), environ);
        WriteErrno(writeEnd.Get());
        ::_exit(127);
    }
    // The parent closes its copy of the write end; otherwise read would never see end of file
    // after a successful exec.
    writeEnd.Reset();
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(readEnd.Get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {  // exec failed; the pipe closes unread when it succeeds
        // Reaps the child, which has already exited with 127.
        Stop();
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Running() {
    // Once status_ is set the child is reaped, and its pid must not be waited for again.
    if (pid_ < 0 || status_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        return false;
    }
    // r is -1 when waitpid fails; that is reported as not running, with no status recorded.
    return r == 0;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 10 ms, so the return can come up to about 10 ms after the child ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Running()) return;
    ::kill(pid_, stopSignal_);
    // SIGKILL cannot be caught, so the blocking waitpid below ends; an EINTR just retries it.
    if (WaitForExit(grace)) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

std::filesystem::path FindExecutable(const std::string& name) {
    std::string dirs;
    if (const char* path = std::getenv("PATH")) dirs = path;
    // Servers live in sbin, which a normal user's PATH often lacks.
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Example: dirs "/bin:/sbin" gives "/bin" with end 4, then "/sbin" with end at the size,
        // after which start is size + 1 and the loop stops.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
               std::chrono::milliseconds timeout) {
    try {
        // With SIGKILL as the stop signal, a time-out makes the destructor kill the program at
        // once instead of waiting through a grace period.
        ChildProcess child(argv, outputFile, SIGKILL);
        if (!child.WaitForExit(timeout)) return -1;
        const int status = *child.ExitStatus();
        // Example: exit(3) gives 3, and death by SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::runtime_error&) {
        return -1;
    }
}

}  // namespace wendra::test
