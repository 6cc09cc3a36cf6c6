#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendra::test {

// A program started for a test or a benchmark (a peer server, a tool). Its standard input is
// /dev/null, its output and error go to one file. The destructor stops it: `stopSignal` first,
// SIGKILL when it has not ended after a grace period, and always reaps it. The program is killed
// as well when the thread that started it ends, so a killed test leaves no server behind.
class ChildProcess {
public:
    // Starts `argv[0]` (looked up as FindExecutable does when it has no slash); throws
    // std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
                 int stopSignal = SIGTERM);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // True while the program has not ended; reaps it when it has.
    bool Running();
    // The wait status once the program has ended.
    std::optional<int> ExitStatus() const { return status_; }
    // Waits up to `timeout` for the program to end by itself; true when it has ended.
    bool WaitForExit(std::chrono::milliseconds timeout);
    // Sends `stopSignal`, waits up to `grace`, then kills; returns once the program is reaped.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

private:
    pid_t pid_ = -1;
    int stopSignal_;
    std::optional<int> status_;
};

// Full path of an executable found in PATH or in the system's sbin folders; empty when none.
std::filesystem::path FindExecutable(const std::string& name);

// Runs a program to its end with output into `outputFile`; returns its exit code (128 + signal
// when killed, -1 when it could not be started or ran longer than `timeout`).
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

}  // namespace wendra::test
