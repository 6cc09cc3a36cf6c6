// Programs started without a shell and waited for without polling, through a process descriptor
// and through the helper thread that kernels without one get.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/TempDir.h"
#include "util/SpawnedProcess.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads until end of file or a real error, retrying reads that a signal interrupted. It returns
// only once every writer has closed its end.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Each test runs twice: the parameter sets usePidfd, with true waiting through a process
// descriptor and false through the helper thread.
class SpawnedProcess : public ::testing::TestWithParam<bool> {
protected:
    CSpawnOptions Options() const {
        CSpawnOptions options;
        options.usePidfd = GetParam();
        return options;
    }
};

// A program killed by a signal reports 128 plus the signal number, so kill -KILL gives 128 + 9 =
// 137.
TEST_P(SpawnedProcess, ExitCodesOfEndedAndKilledPrograms) {
    const struct {
        const char* script;
        int exitCode;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CSpawnedProcess process;
        ASSERT_EQ(process.Start({"sh", "-c", c.script}, Options()), 0);
        EXPECT_EQ(process.Wait(), c.exitCode);
        EXPECT_EQ(process.Poll(), c.exitCode) << "the code stays";
    }
}

TEST_P(SpawnedProcess, AMissingProgramIsTheStartsError) {
    CSpawnedProcess process;
    // A failed exec comes back from Start itself as an errno value, here ENOENT. It leaves nothing
    // started, so Wait has nothing to wait for.
    EXPECT_EQ(process.Start({"wendra-no-such-program"}, Options()), ENOENT);
    EXPECT_FALSE(process.Started());
    EXPECT_EQ(process.Wait(), std::nullopt);
}

// Folder, environment, streams and signals are the child's own; nothing reads the caller's input.
TEST_P(SpawnedProcess, FolderEnvironmentAndStreamsAsAsked) {
    const test::TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    CSpawnOptions options = Options();
    options.output = writeEnd.Get();
    options.error = CSpawnOptions::kNull;
    options.workingFolder = dir.path();
    // These two entries replace the whole environment, and the space in WENDRA_SEEN must arrive
    // unsplit.
    options.environment = std::vector<std::string>{"WENDRA_SEEN=a b", "PATH=/usr/bin:/bin"};
    // A blocked signal of the caller is not blocked in the child.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previous;
    // SIGUSR1 is blocked only around Start. The mask is restored before the ASSERT, so a failed
    // start cannot leave it blocked.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    CSpawnedProcess process;
    const int started = process.Start(
        {"sh", "-c",
         "pwd; printf '%s\\n' \"$WENDRA_SEEN\"; read x && echo read; echo oops >&2; kill -USR1 $$"},
        options);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_EQ(started, 0);
    // Closing the parent's write end lets ReadAll see end of file once the child exits. Without
    // this, the read would block for ever.
    writeEnd.Reset();
    // Only pwd and the variable reach the pipe. read finds no input, so "read" is never echoed,
    // and "oops" goes to the null device.
    EXPECT_EQ(ReadAll(readEnd.Get()), dir.path().string() + "\na b\n");
    // The child dies of its own SIGUSR1, which shows it did not inherit the caller's blocked mask.
    EXPECT_EQ(process.Wait(), 128 + SIGUSR1);
}

TEST_P(SpawnedProcess, ALimitEndsTheWaitAndALaterWaitSeesTheEnd) {
    CSpawnedProcess process;
    ASSERT_EQ(process.Start({"sleep", "0.4"}, Options()), 0);
    Clock::time_point started = Clock::now();
    // sleep 0.4 is still running at 150 ms, so the limited Wait returns nothing after waiting out
    // its whole limit.
    EXPECT_EQ(process.Wait(150ms), std::nullopt);
    EXPECT_GE(Clock::now() - started, 150ms);
    EXPECT_LT(Clock::now() - started, 300ms);
    EXPECT_EQ(process.Poll(), std::nullopt);
    // This Wait returns once the program ends, at about 400 ms, long before its 5 s limit.
    EXPECT_EQ(process.Wait(5s), 0);
    EXPECT_LT(Clock::now() - started, 600ms) << "seen when it ended, not at a later look";
}

INSTANTIATE_TEST_SUITE_P(Waits, SpawnedProcess, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ProcessDescriptor" : "HelperThread"; });

}  // namespace
}  // namespace wendra
