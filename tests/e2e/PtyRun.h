#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/ChildRun.h"
#include "e2e/CliRun.h"

namespace wendra::test::cli_e2e {

// The real wendra-cli at a pseudo-terminal of a given size, as a person starts it from a shell:
// its own session with the terminal as the controlling one, standard input, output and error on
// it (standard output in a file when `outputFile` is given). Keys are typed into the terminal
// (Ctrl-C is "\x03"). The destructor kills and reaps a child that still runs.
class PtyRun : public ChildRun {
public:
    PtyRun(const std::vector<std::string>& args, const CliEnvironment& environment, unsigned short columns,
           const std::optional<std::filesystem::path>& outputFile = std::nullopt);

    void Type(std::string_view keys);
    // Sets the terminal's size; the kernel sends SIGWINCH to the program.
    void Resize(unsigned short columns);
    // Reads until `text` appears after the last match; false when the time runs out first.
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
        return WaitForTextOn(kTerminal, text, timeout);
    }
    // Waits until the program has switched the terminal's echo off (a password is asked); false
    // after the timeout.
    bool WaitForEchoOff(std::chrono::milliseconds timeout);
    // Everything the terminal received.
    const std::string& Screen() const { return ChannelAt(kTerminal).text; }

private:
    static constexpr std::size_t kTerminal = 0;

    int Master() const { return ChannelAt(kTerminal).fd.Get(); }
};

// The live line's draws in what a terminal received: each text that a "\r" starts and a clear to
// the end of the line ends, without its control sequences.
std::vector<std::string> StatusDraws(std::string_view screen);

}  // namespace wendra::test::cli_e2e
