#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra::test::cli_e2e {

inline const std::string kCliBinary = std::string(WENDRA_BIN_DIR) + "/wendra-cli";

// What a run sees of its surroundings: its own configuration, home and temporary folder (the log
// goes there), no locale (the configured default language applies) and no desktop.
struct CliEnvironment {
    std::filesystem::path config;
    std::filesystem::path home;
    std::filesystem::path tmp;
    // Set on top, after the defaults (e.g. LANG).
    std::map<std::string, std::string> extra;
};

// The environment strings ("NAME=value") of a run: the test's own without the variables that
// would change what the program does, plus the run's.
std::vector<std::string> CliEnvironmentStrings(const CliEnvironment& environment);

// The real wendra-cli as a child: its standard input, output and error are pipes held by the test
// (so its output is the line-per-step form). The destructor kills and reaps a child that still
// runs; the child is killed as well when the test process dies.
class CliRun {
public:
    CliRun(const std::vector<std::string>& args, const CliEnvironment& environment);
    ~CliRun();
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;

    pid_t Pid() const { return pid_; }
    // Writes to the child's standard input (answers to its questions).
    void Send(std::string_view text);
    void CloseInput() { input_.Reset(); }
    void Signal(int signal);

    // Reads the output until a whole line after the last match satisfies `match`; that line, or
    // nothing when the output ended or the time ran out first.
    std::optional<std::string> WaitForLine(const std::function<bool(std::string_view)>& match,
                                           std::chrono::milliseconds timeout);
    // Reads the output until `text` appears after the last match, also in an unfinished line (a
    // question waits at the end of its line).
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout);
    // The same on standard error, where questions go without a terminal.
    bool WaitForErrorText(std::string_view text, std::chrono::milliseconds timeout);
    // Reads the rest of the output and reaps the child: its exit code, 128 + signal when a signal
    // ended it; -1 when it did not end in time (it is killed then).
    int Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }
    // Output and errors for a failure message.
    std::string Transcript() const;

private:
    // Waits up to `timeout` for output or errors and appends them; false once both have ended.
    bool ReadSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd input_;
    UniqueFd outputPipe_;
    UniqueFd errorPipe_;
    std::string output_;
    std::string errors_;
    std::size_t consumed_ = 0;
    std::size_t errorsConsumed_ = 0;
};

}  // namespace wendra::test::cli_e2e
