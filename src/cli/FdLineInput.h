#pragma once

#include <termios.h>

#include <string>

#include "cli/LineInput.h"
#include "util/UniqueFd.h"

namespace wendra::cli {

// Lines from a file descriptor (standard input). A read waits until a line, the end of the input
// or Interrupt(); on a terminal, hidden input switches the echo off for that one line and always
// switches it back on. Key mode takes the terminal out of line editing (Ctrl-C still signals);
// the destructor puts it back.
class CFdLineInput : public CLineInput {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    explicit CFdLineInput(int fd);
    CFdLineInput(const CFdLineInput&) = delete;
    CFdLineInput& operator=(const CFdLineInput&) = delete;
    ~CFdLineInput() override { SetKeyMode(false); }

    ReadResult ReadLine(std::string& line, bool hidden) override;
    bool IsTerminal() const override { return terminal_; }

    void DropInterrupts() override { DrainWakeups(); }
    void SetKeyMode(bool on) override;
    int PollKey() override;

    // Ends a read in progress with kInterrupted, or the next read when none is in progress and
    // DropInterrupts() is not called before it. Safe from any thread.
    void Interrupt();

private:
    ReadResult ReadLineFromFd(std::string& line);
    void DrainWakeups();

    int fd_;
    bool terminal_;
    bool ended_ = false;
    bool keyMode_ = false;
    termios lineMode_{};  // the terminal's settings before key mode
    std::string buffer_;  // bytes read after the last line handed out
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
};

}  // namespace wendra::cli
