#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/ChildRun.h"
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
class CliRun : public ChildRun {
public:
    CliRun(const std::vector<std::string>& args, const CliEnvironment& environment);

    using ChildRun::Pid;
    // Writes to the child's standard input (answers to its questions).
    void Send(std::string_view text);
    void CloseInput() { input_.Reset(); }
    using ChildRun::Signal;

    // Reads the output until a whole line after the last match satisfies `match`; that line, or
    // nothing when the output ended or the time ran out first.
    std::optional<std::string> WaitForLine(const std::function<bool(std::string_view)>& match,
                                           std::chrono::milliseconds timeout);
    // Reads the output until `text` appears after the last match, also in an unfinished line (a
    // question waits at the end of its line).
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
        return WaitForTextOn(kOutput, text, timeout);
    }
    // The same on standard error, where questions go without a terminal.
    bool WaitForErrorText(std::string_view text, std::chrono::milliseconds timeout) {
        return WaitForTextOn(kErrors, text, timeout);
    }

    const std::string& Output() const { return ChannelAt(kOutput).text; }
    const std::string& Errors() const { return ChannelAt(kErrors).text; }
    // Output and errors for a failure message.
    std::string Transcript() const;

private:
    static constexpr std::size_t kOutput = 0;
    static constexpr std::size_t kErrors = 1;

    UniqueFd input_;
};

}  // namespace wendra::test::cli_e2e
