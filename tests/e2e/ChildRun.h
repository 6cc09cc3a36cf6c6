#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra::test::cli_e2e {

// A program run as a child whose output the test holds through descriptors (pipes, a
// pseudo-terminal's master): what the runs with pipes and on a terminal share. The destructor kills
// and reaps a child that still runs.
class ChildRun {
public:
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Reads the rest of the output and reaps the child: its exit code, 128 + signal when a signal
    // ended it; -1 when it did not end in time (it is killed then).
    int Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

protected:
    // A command line and an environment as execve takes them. Made before fork: between fork and
    // exec the child only makes system calls.
    class Command {
    public:
        Command(const std::string& program, const std::vector<std::string>& args,
                std::vector<std::string> environment);
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

        // Replaces the process with the program; returns only when that failed (errno says why).
        void Exec() const;

    private:
        std::vector<std::string> argv_;
        std::vector<std::string> environment_;
        std::vector<char*> argvPointers_;
        std::vector<char*> environmentPointers_;
    };

    // A descriptor the child writes to and what came through it so far.
    struct Channel {
        UniqueFd fd;
        std::string text;
        // End of the last match: the next wait looks after it.
        std::size_t consumed = 0;
    };

    explicit ChildRun(std::size_t channels);
    ~ChildRun();

    // In the child right after fork: it dies with the test process and starts as from a shell
    // (default dispositions, nothing blocked).
    void SetUpChild() const;
    // In the parent once fork has given the child.
    void Started(pid_t pid) { pid_ = pid; }
    // Waits for the child to end (it could not start the program).
    void Reap();

    pid_t Pid() const { return pid_; }
    void Signal(int signal);

    Channel& ChannelAt(std::size_t index) { return channels_[index]; }
    const Channel& ChannelAt(std::size_t index) const { return channels_[index]; }

    // Waits up to `timeout` for output on any channel and appends it; false once all have ended.
    bool ReadSome(std::chrono::milliseconds timeout);
    // Reads until `found` (which looks at the channels) holds; false when the output ended or the
    // time ran out first.
    bool ReadUntil(const std::function<bool()>& found, std::chrono::milliseconds timeout);
    // Reads until `text` appears on the channel after its last match, also in an unfinished line.
    bool WaitForTextOn(std::size_t channel, std::string_view text, std::chrono::milliseconds timeout);

private:
    void KillAndReap();
    std::size_t ReceivedSize() const;

    const pid_t parent_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::vector<Channel> channels_;
    // One entry per channel, kept to poll without allocating.
    std::vector<pollfd> polled_;
};

}  // namespace wendra::test::cli_e2e
