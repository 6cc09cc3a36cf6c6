#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra {

// How a program is started: no shell, signals as for any program (empty mask, default handlers).
struct CSpawnOptions {
    // What one of the child's standard streams becomes.
    static constexpr int kInherit = -1;  // the caller's
    static constexpr int kNull = -2;     // /dev/null
    // Otherwise a descriptor of the caller, duplicated onto the stream.

    int input = kNull;  // nothing of a terminal's input goes to the child unless asked for
    int output = kInherit;
    int error = kInherit;
    // Empty: the caller's folder.
    std::filesystem::path workingFolder;
    // "NAME=value" entries; none: the caller's environment.
    std::optional<std::vector<std::string>> environment;
    // Waiting through a process descriptor; false waits on a helper thread, as kernels before 5.3
    // must (the tests take that path on purpose).
    bool usePidfd = true;
};

// A program started with posix_spawn (looked up on PATH when argv[0] has no '/'). It is waited
// for without polling: through a process descriptor, or on a helper thread blocked in waitpid.
// Going away, it reaps a program that has ended and leaves a running one alone; with the helper
// thread it waits for the program's end.
class CSpawnedProcess {
public:
    CSpawnedProcess();
    ~CSpawnedProcess();
    CSpawnedProcess(CSpawnedProcess&& other) noexcept;
    CSpawnedProcess& operator=(CSpawnedProcess&& other) noexcept;
    CSpawnedProcess(const CSpawnedProcess&) = delete;
    CSpawnedProcess& operator=(const CSpawnedProcess&) = delete;

    // 0 when the program runs, else the error number (ENOENT: no such program).
    int Start(const std::vector<std::string>& argv, const CSpawnOptions& options = {});

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Waits up to `limit` (none: until it ends) for the program to end. Its exit code (128 + signal
    // when killed) once it has ended, nothing while it still runs. -1 when it was reaped by
    // someone else.
    std::optional<int> Wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The exit code when it has ended; does not wait.
    std::optional<int> Poll() { return Wait(std::chrono::milliseconds(0)); }

private:
    struct Waiter;  // the helper thread's state without a process descriptor

    void Reset();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    std::optional<int> exitCode_;
    std::unique_ptr<Waiter> waiter_;
};

// The exit code of a wait status: the code, 128 + signal when killed, -1 otherwise.
int ExitCodeOfStatus(int status);

}  // namespace wendra
