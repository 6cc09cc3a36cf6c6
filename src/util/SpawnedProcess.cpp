/*
 * Starts programs with posix_spawnp and tracks their end. Start builds file actions for the three
 * standard streams and the working folder, attributes for signals, and copies of argv and the
 * environment, then spawns. Afterwards either a pidfd is opened or a Waiter thread blocks in
 * waitpid. Wait uses whichever of the two exists and caches the exit code in exitCode_. Reset,
 * called by Start, the destructor and move assignment, drops that state and reaps an ended child
 * that no thread waits for.
 */
#include "util/SpawnedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace wendra {
namespace {

// A posix_spawn object that is destroyed whatever path the start takes.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    // ok_ records whether Init succeeded, so Destroy runs only on an initialized object.
    SpawnObject() { ok_ = Init(&object_) == 0; }
    ~SpawnObject() {
        if (ok_) Destroy(&object_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    bool Ok() const { return ok_; }
    T* Get() { return &object_; }

private:
    T object_{};
    bool ok_ = false;
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

int AddStream(posix_spawn_file_actions_t* actions, int stream, int source) {
    // kInherit adds no action, so the child keeps the caller's stream.
    if (source == CSpawnOptions::kInherit) return 0;
    if (source == CSpawnOptions::kNull)
        return ::posix_spawn_file_actions_addopen(actions, stream, "/dev/null",
                                                  stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // Any other value is taken as a descriptor of the caller and duplicated onto the stream in the
    // child.
    return ::posix_spawn_file_actions_adddup2(actions, source, stream);
}

// Handlers and mask as for any program: the caller may block or catch signals for its own threads.
int ResetSignals(posix_spawnattr_t* attributes) {
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Only these signals get default handlers in the child.
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    if (const int error = ::posix_spawnattr_setsigmask(attributes, &none); error != 0) return error;
    if (const int error = ::posix_spawnattr_setsigdefault(attributes, &defaults); error != 0) return error;
    // Both flags are needed; without them posix_spawn ignores the mask and the default set.
    return ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // Without pidfd support this gives -1, and Start falls back to the helper thread.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// The status of an ended child, waiting as long as it takes; -1 when someone else reaped it.
std::optional<int> BlockingWait(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return ExitCodeOfStatus(status);
        // EINTR retries; any other failure, such as ECHILD when the child was reaped elsewhere,
        // gives -1.
        if (errno != EINTR) return -1;
    }
}

}  // namespace

struct CSpawnedProcess::Waiter {
    explicit Waiter(pid_t pid)
        : thread([this, pid] {
              const std::optional<int> code = BlockingWait(pid);
              const std::lock_guard lock(mutex);
              exitCode = code;
              done = true;
              ended.notify_all();
          }) {}
    // Joining blocks until the child ends, since the thread sits in a blocking waitpid.
    ~Waiter() { thread.join(); }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<int> exitCode;
    std::thread thread;  // last: starts once the rest is there
};

int ExitCodeOfStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by SIGTERM (15), the code is 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

CSpawnedProcess::CSpawnedProcess() = default;

CSpawnedProcess::~CSpawnedProcess() {
    Reset();
}

// The source's pid_ becomes -1, so its Reset does nothing. The Waiter lives on the heap and its
// thread captures only the Waiter's own address, so moving the pointer keeps that thread's state
// valid.
CSpawnedProcess::CSpawnedProcess(CSpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)),
      waiter_(std::move(other.waiter_)) {}

CSpawnedProcess& CSpawnedProcess::operator=(CSpawnedProcess&& other) noexcept {
    if (this != &other) {
        Reset();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
        waiter_ = std::move(other.waiter_);
    }
    return *this;
}

void CSpawnedProcess::Reset() {
    // Only the pidfd path reaches this unwaited: with a Waiter, the thread reaps the child, and a
    // known exit code means the child is already reaped. WNOHANG leaves a running child alone.
    if (pid_ > 0 && !exitCode_ && !waiter_) {
        // An ended program is reaped; a running one (a browser the file manager started) is left.
        int status = 0;
        ::waitpid(pid_, &status, WNOHANG);
    }
    waiter_.reset();  // joins: the helper thread ends with the program
    pidfd_.Reset();
    exitCode_.reset();
    pid_ = -1;
}

int CSpawnedProcess::Start(const std::vector<std::string>& argv, const CSpawnOptions& options) {
    Reset();
    // An empty program name is reported like a missing program.
    if (argv.empty() || argv.front().empty()) return ENOENT;
    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.Ok() || !attributes.Ok()) return ENOMEM;
    // Each error is returned as it is; the SpawnObject destructors clean up on every early return.
    if (int error = AddStream(actions.Get(), STDIN_FILENO, options.input); error != 0) return error;
    if (int error = AddStream(actions.Get(), STDOUT_FILENO, options.output); error != 0) return error;
    if (int error = AddStream(actions.Get(), STDERR_FILENO, options.error); error != 0) return error;
    if (!options.workingFolder.empty()) {
        if (int error = ::posix_spawn_file_actions_addchdir_np(actions.Get(), options.workingFolder.c_str());
            error != 0)
            return error;
    }
    if (int error = ResetSignals(attributes.Get()); error != 0) return error;

    // posix_spawnp takes non-const char pointers, so argv is copied and pointers into the copies
    // are handed over; the copies must live until the spawn returns.
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers;
    argPointers.reserve(args.size() + 1);
    for (std::string& arg : args)
        argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> environmentPointers;
    // Without an environment option, the child gets the caller's current environ.
    char** envp = environ;
    if (options.environment) {
        environment = *options.environment;
        for (std::string& entry : environment)
            environmentPointers.push_back(entry.data());
        environmentPointers.push_back(nullptr);
        envp = environmentPointers.data();
    }

    pid_t pid = -1;
    if (const int error = ::posix_spawnp(&pid, argPointers.front(), actions.Get(), attributes.Get(),
                                         argPointers.data(), envp);
        error != 0)
        return error;
    pid_ = pid;
    // The pid cannot be reused before it is reaped, so the descriptor names this very program.
    if (options.usePidfd) pidfd_ = UniqueFd(OpenPidfd(pid));
    // When usePidfd is false or pidfd_open fails, pidfd_ is still invalid from Reset, and the
    // helper thread takes over.
    if (!pidfd_.Valid()) waiter_ = std::make_unique<Waiter>(pid);
    return 0;
}

std::optional<int> CSpawnedProcess::Wait(std::optional<std::chrono::milliseconds> limit) {
    // A process that was never started gives nothing, and a cached code is returned without
    // waiting again.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    using Clock = std::chrono::steady_clock;
    // Without a limit the deadline is never used.
    const Clock::time_point deadline = Clock::now() + limit.value_or(std::chrono::milliseconds(0));
    if (waiter_) {
        std::unique_lock lock(waiter_->mutex);
        // The predicate is checked before and after each wake-up, so spurious wake-ups and a child
        // that ended before the call are both handled.
        if (limit)
            waiter_->ended.wait_until(lock, deadline, [this] { return waiter_->done; });
        else
            waiter_->ended.wait(lock, [this] { return waiter_->done; });
        // After a timeout done is still false, and nothing is returned.
        if (waiter_->done) exitCode_ = waiter_->exitCode;
        return exitCode_;
    }
    for (;;) {
        // -1 makes poll wait without limit.
        int timeout = -1;
        if (limit) {
            // Rounded up, so 0.4 ms left polls for 1 ms instead of returning at once; a negative
            // remainder becomes 0. The time left is recomputed after each EINTR.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd ended{pidfd_.Get(), POLLIN, 0};
        const int ready = ::poll(&ended, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return std::nullopt;
        break;  // ended (or the descriptor failed: waitpid tells)
    }
    int status = 0;
    for (;;) {
        // A readable pidfd means the child has ended, so WNOHANG finds it reapable.
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            exitCode_ = ExitCodeOfStatus(status);
            break;
        }
        if (result < 0 && errno == EINTR) continue;
        if (result == 0) return std::nullopt;  // readable without having ended: not expected
        exitCode_ = -1;                        // reaped elsewhere: ended, its code unknown
        break;
    }
    return exitCode_;
}

}  // namespace wendra
