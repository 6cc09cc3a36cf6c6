#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/FdLineInput.h"
#include "util/UniqueFd.h"

namespace wendra::cli {
namespace {

using Result = CLineInput::ReadResult;
using namespace std::chrono_literals;

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
    void Write(const std::string& text) {
        EXPECT_EQ(::write(write.Get(), text.data(), text.size()), ssize_t(text.size()));
    }
    UniqueFd read;
    UniqueFd write;
};

TEST(FdLineInput, LinesFromAPipe) {
    Pipe pipe;
    CFdLineInput input(pipe.read.Get());
    EXPECT_FALSE(input.IsTerminal());
    pipe.Write("first\r\nsecond\n\nlast without end");
    pipe.write.Reset();
    std::string line;
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(input.ReadLine(line, true), Result::kLine);  // hidden means nothing without a terminal
    EXPECT_EQ(line, "second");
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "");
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "last without end");
    EXPECT_EQ(input.ReadLine(line, false), Result::kEnd);
    EXPECT_EQ(input.ReadLine(line, false), Result::kEnd);
}

TEST(FdLineInput, InterruptEndsAWaitingReadOnly) {
    Pipe pipe;
    CFdLineInput input(pipe.read.Get());
    // An interrupt from before the question is stale once the question drops it.
    input.Interrupt();
    input.DropInterrupts();
    std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        pipe.Write("answer\n");
    });
    std::string line;
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "answer");
    writer.join();

    std::thread interrupter([&] {
        std::this_thread::sleep_for(50ms);
        input.Interrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(input.ReadLine(line, false), Result::kInterrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    interrupter.join();

    // The input goes on afterwards.
    pipe.Write("later\n");
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "later");
}

// The question is on the screen but the read has not begun when the interrupt comes: the read
// must still end with it (a second Ctrl-C at the abort question means yes).
TEST(FdLineInput, InterruptBetweenDropAndReadEndsTheRead) {
    Pipe pipe;
    CFdLineInput input(pipe.read.Get());
    input.DropInterrupts();
    input.Interrupt();
    std::string line;
    EXPECT_EQ(input.ReadLine(line, false), Result::kInterrupted);
    // Consumed by the read it ended.
    pipe.Write("next\n");
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_EQ(line, "next");
}

TEST(FdLineInput, OverlongLineIsHandedOverInPieces) {
    Pipe pipe;
    CFdLineInput input(pipe.read.Get());
    std::thread writer([&] {
        pipe.Write(std::string(CFdLineInput::kMaxLineBytes + 10, 'x') + "\n");
        pipe.write.Reset();
    });
    std::string line;
    EXPECT_EQ(input.ReadLine(line, false), Result::kLine);
    EXPECT_GE(line.size(), CFdLineInput::kMaxLineBytes);
    EXPECT_LT(line.size(), CFdLineInput::kMaxLineBytes + 10);
    writer.join();
}

// On a terminal (a pseudo-terminal here) a hidden line is read with the echo off, and the echo is
// back on afterwards, also when the read is interrupted.
TEST(FdLineInput, HiddenLineSwitchesTheEchoOffOnATerminal) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.Valid());
    ASSERT_EQ(::grantpt(master.Get()), 0);
    ASSERT_EQ(::unlockpt(master.Get()), 0);
    UniqueFd slave(::open(::ptsname(master.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave.Valid());

    auto echoOn = [&] {
        termios settings{};
        EXPECT_EQ(::tcgetattr(slave.Get(), &settings), 0);
        return (settings.c_lflag & ECHO) != 0;
    };
    ASSERT_TRUE(echoOn());

    CFdLineInput input(slave.Get());
    EXPECT_TRUE(input.IsTerminal());
    bool echoWhileReading = true;
    std::thread typist([&] {
        std::this_thread::sleep_for(100ms);
        echoWhileReading = echoOn();
        const std::string typed = "s3cret\n";
        EXPECT_EQ(::write(master.Get(), typed.data(), typed.size()), ssize_t(typed.size()));
    });
    std::string line;
    EXPECT_EQ(input.ReadLine(line, true), Result::kLine);
    typist.join();
    EXPECT_EQ(line, "s3cret");
    EXPECT_FALSE(echoWhileReading);
    EXPECT_TRUE(echoOn());

    std::thread interrupter([&] {
        std::this_thread::sleep_for(50ms);
        input.Interrupt();
    });
    EXPECT_EQ(input.ReadLine(line, true), Result::kInterrupted);
    interrupter.join();
    EXPECT_TRUE(echoOn());
}

}  // namespace
}  // namespace wendra::cli
