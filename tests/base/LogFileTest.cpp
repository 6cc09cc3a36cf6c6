/*
 * Tests writing the log file: the time-prefixed lines of CLogAdapter, the raw and marked forms of
 * CLogFile, the size settings and the cut that shortens a file past its maximum, whole lines from
 * two threads, giving up after repeated lock attempts, and refusing paths that are links, pipes,
 * second names or another user's file. The tests read the file back as bytes, so expectations
 * speak in exact CR LF endings and offsets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/LogLines.h"
#include "base/LogAdapter.h"
#include "base/LogFile.h"
#include "base/NotificationLog.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Today's local date as dd.mm.yyyy, the first ten characters of the log's time prefix.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

// Keeps an exclusive flock on a file, as a second writer would.
class LockHolder {
public:
    // Creates the file with mode 0600 if needed and asks for the lock without blocking, so
    // locked() tells at once whether another holder was there; closing the descriptor releases it.
    explicit LockHolder(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

TEST(LogAdapterTest, LineIsTimePrefixTextAndCrLf) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    // The date is taken before and after the writes, so a run across midnight still matches one of
    // them.
    const std::string before = Today();
    {
        CLogAdapter log(path);
        CNotificationLog target(&log);
        target.Notify("hello w\xc3\xb6rld", LogLevel::Info);
        target.Notify("", LogLevel::Info);
        log.Write("raw text");
        // The adapter has closed the file again after its writes.
        EXPECT_FALSE(log.IsOpen());
    }
    const std::string after = Today();
    bool terminated = false;
    const std::vector<std::string> lines = test::SplitLogLines(ReadFileBytes(path), terminated);
    EXPECT_TRUE(terminated);
    ASSERT_EQ(lines.size(), 3u);
    const std::size_t prefix = test::kTimePrefixShape.size();
    for (const std::string& line : lines)
        EXPECT_TRUE(test::MatchesShape(line, test::kTimePrefixShape)) << line;
    // The level is right-aligned in nine characters inside brackets.
    EXPECT_EQ(lines[0].substr(prefix), "[     INFO] hello w\xc3\xb6rld");
    EXPECT_EQ(lines[1].size(), prefix);  // an empty message leaves the time prefix alone
    EXPECT_EQ(lines[2].substr(prefix), "raw text");
    const std::string date = lines[0].substr(0, 10);
    EXPECT_TRUE(date == before || date == after) << date;
}

TEST(LogAdapterTest, NewFileIsPrivateAndExistingContentIsKept) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    CLogAdapter log(path);
    log.Write("first");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Masking with 07777 also compares the special bits, so the new file must be exactly 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    CLogAdapter again(path);
    again.Write("second");
    const std::string content = ReadFileBytes(path);
    EXPECT_NE(content.find("first\r\n"), std::string::npos);
    EXPECT_NE(content.find("second\r\n"), std::string::npos);
    // A second adapter on the same path appends, keeping earlier lines before its own.
    EXPECT_LT(content.find("first"), content.find("second"));
}

TEST(LogFileTest, PrefixAndMarkedAndRawForms) {
    TempDir dir;
    const fs::path path = dir / "log.txt";
    WriteFileBytes(path, "old\r\n");
    CLogFile log(path);
    log.WriteLine("line");
    log.WriteRaw("raw");
    log.WriteMarked("marked", true);
    log.WriteMarked("unmarked", false);
    EXPECT_TRUE(log.IsOpen());
    log.WriteMarkedAndClose("closing", true);
    EXPECT_FALSE(log.IsOpen());
    log.WriteRawLocked("locked raw");
    EXPECT_FALSE(log.IsOpen());
    const std::string content = ReadFileBytes(path);
    // Existing content stays; WriteLine's line adds byte 0x01 and a 22-byte prefix of date, time
    // and " | ", a marked write adds only 0x01, and raw and unmarked writes only CR LF.
    // WriteRawLocked still writes after the close but leaves the file closed.
    const std::string head = "old\r\n\x01";
    const std::string tail =
        "line\r\nraw\r\n\x01marked\r\nunmarked\r\n\x01"
        "closing\r\nlocked raw\r\n";
    // The prefix varies with the clock, so it is checked by shape and only its length enters the
    // size.
    ASSERT_EQ(content.size(), head.size() + 22 + tail.size()) << content;
    EXPECT_EQ(content.substr(0, head.size()), head);
    EXPECT_TRUE(test::MatchesShape(content.substr(head.size(), 22), "00.00.0000/00:00:00 | ")) << content;
    EXPECT_EQ(content.substr(head.size() + 22), tail);
}

TEST(LogFileTest, TwoThreadsWriteWholeLines) {
    constexpr int kPerThread = 1000;
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    CLogAdapter log(path);
    auto writer = [&](char name) {
        for (int i = 0; i < kPerThread; ++i)
            log.Write(std::string(40, name) + std::to_string(i));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    bool terminated = false;
    const std::vector<std::string> lines = test::SplitLogLines(ReadFileBytes(path), terminated);
    EXPECT_TRUE(terminated);
    // Each thread's lines must keep their counters in order, 0 to 999, and each line must start
    // with 40 copies of one letter.
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        ASSERT_TRUE(test::MatchesShape(line, test::kTimePrefixShape)) << line;
        const std::string text = line.substr(test::kTimePrefixShape.size());
        ASSERT_GT(text.size(), 40u) << line;
        ASSERT_TRUE(text[0] == 'a' || text[0] == 'b') << line;
        ASSERT_EQ(text.substr(0, 40), std::string(40, text[0])) << line;
        const int who = text[0] == 'a' ? 0 : 1;
        EXPECT_EQ(text.substr(40), std::to_string(next[who]++)) << line;
    }
}

TEST(LogFileTest, SizeSettingsKeepCutWithinMaximum) {
    TempDir dir;
    CLogFile log(dir / "log.txt");
    // Defaults: a 10,000,000-byte maximum, a 100,000-byte cut and line-break byte 1.
    EXPECT_EQ(log.GetMaxSize(), 10'000'000u);
    EXPECT_EQ(log.GetCutSize(), 100'000u);
    EXPECT_EQ(log.GetLineBreakByte(), 1u);

    const struct {
        bool setMax;
        std::uint64_t value;
        std::uint64_t max;
        std::uint64_t cut;
    } steps[] = {
        {true, 50'000, 50'000, 50'000},      // lowering the maximum below the cut lowers the cut
        {true, 200'000, 200'000, 50'000},    // raising it leaves the cut alone
        {false, 300'000, 200'000, 200'000},  // a cut above the maximum is taken down to it
        {false, 10, 200'000, 10},
        {true, 10, 10, 10},  // equal stays
        {true, 5, 5, 5},
        {false, 0, 5, 0},
    };
    // Each step keeps the cut at or below the maximum: lowering the maximum drags the cut down
    // with it, and a larger cut is taken down to the maximum.
    for (const auto& step : steps) {
        if (step.setMax)
            log.SetMaxSize(step.value);
        else
            log.SetCutSize(step.value);
        EXPECT_EQ(log.GetMaxSize(), step.max) << step.value;
        EXPECT_EQ(log.GetCutSize(), step.cut) << step.value;
    }
}

// A write that takes the file past the maximum drops the first cut bytes and then anything before
// the next break byte. E.g. "0123456789" plus "abcdefghi\r\n" is 21 bytes against 20; after the 5
// cut bytes the first CR is the one before the final LF, so only "\r\n" remains. Reaching exactly
// 20 cuts nothing.
TEST(LogFileTest, CutRule) {
    const struct {
        const char* name;
        std::string initial;
        std::uint64_t max;
        std::uint64_t cut;
        char lineBreak;
        std::string line;  // written with WriteMarked(line, false): line + CR LF
        std::string expected;
    } cases[] = {
        {"reaching the maximum does not cut", "0123456789", 20, 5, '\r', "abcdefgh",
         "0123456789abcdefgh\r\n"},
        {"passing it cuts at the next CR", "0123456789", 20, 5, '\r', "abcdefghi", "\r\n"},
        {"a CR right at the cut point", "01234\r6789", 20, 5, '\r', "abcdefghi", "\r6789abcdefghi\r\n"},
        {"a CR before the cut point is ignored", "0\r234", 20, 5, '\r', "56789abcdefghi", "\r\n"},
        {"no break byte keeps all after the cut bytes", "0123456789", 20, 5, '#', "abcdefghi",
         "56789abcdefghi\r\n"},
        {"other break byte", "0123456#89", 20, 5, '#', "abcdefghi", "#89abcdefghi\r\n"},
        {"cut equal to maximum", "0123456789", 10, 10, '\r', "x", "\r\n"},
        {"zero cut keeps from the first break", "ab\ncd", 4, 0, '\n', "e", "\ncde\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "log.txt";
        WriteFileBytes(path, c.initial);
        CLogFile log(path);
        log.SetMaxSize(c.max);
        log.SetCutSize(c.cut);
        log.SetLineBreakByte(static_cast<std::uint8_t>(c.lineBreak));
        // WriteMarked with false adds only CR LF, so the file sizes follow from the bytes shown in
        // the table.
        log.WriteMarked(c.line, false);
        EXPECT_EQ(ReadFileBytes(path), c.expected) << c.name;
        // The next line of the same opening goes to the new end, not past it.
        log.WriteRaw("next");
        log.Close();
        EXPECT_EQ(ReadFileBytes(path), c.expected + "next\r\n") << c.name;
    }
}

// The program's settings: 1,000,000 bytes are kept, the line that passes them cuts 100,000 bytes away
// and the log restarts at the next CR, so its first line is empty.
TEST(LogAdapterTest, CutWithProgramSettings) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    std::string initial;
    for (int i = 0; initial.size() < 999'000; ++i) {
        initial += "line ";
        initial += std::to_string(i) + std::string(i % 37, '.') + "\r\n";
    }
    const std::string text = "last";
    const std::size_t lineSize = 20 + text.size() + 2;  // "dd.mm.yyyy/hh:mm:ss " + text + CR LF
    // Pads with one line of 'f' so that the file plus the next written line is exactly 1,000,000
    // bytes, which reaches the maximum without passing it.
    initial += std::string(1'000'000 - lineSize - initial.size() - 2, 'f') + "\r\n";
    WriteFileBytes(path, initial);

    CLogAdapter log(path);
    log.SetMaxSize(1'000'000);
    log.SetCutSize(100'000);
    log.SetLineBreakByte(13);
    log.Write(text);
    const std::string full = ReadFileBytes(path);
    ASSERT_EQ(full.size(), 1'000'000u);
    EXPECT_EQ(full.substr(0, initial.size()), initial);

    log.Write(text);
    const std::string cut = ReadFileBytes(path);
    // The last line carries its own timestamp, so it is taken from the cut file and added to the
    // full one to rebuild what the file would hold uncut.
    const std::string whole = full + cut.substr(cut.size() - lineSize);
    const std::size_t firstCr = whole.find('\r', 100'000);
    EXPECT_EQ(cut, whole.substr(firstCr));
    // With CR as break byte the kept part starts at a line's CR LF, hence the empty first line.
    EXPECT_EQ(cut.substr(0, 2), "\r\n");
}

// Tails longer than one read buffer are moved piecewise.
TEST(LogFileTest, CutOfLargeTail) {
    const struct {
        const char* name;
        std::size_t breakAt;  // 0: no break byte
    } cases[] = {
        {"break found in the first read", 2'000}, {"break in a later read", 4'500'000}, {"no break", 0}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "log.txt";
        std::string initial(6'000'000, 'a');
        // A varied byte every 4099 bytes makes a piece moved to the wrong offset show up in the
        // comparison.
        for (std::size_t i = 0; i < initial.size(); i += 4099)
            initial[i] = static_cast<char>('b' + i % 20);
        if (c.breakAt != 0) initial[c.breakAt] = '#';
        WriteFileBytes(path, initial);
        CLogFile log(path);
        // The 6,000,000-byte file is already past the 5,000,000 maximum, so the single write cuts;
        // with no break byte the file starts right after the 1,000 cut bytes.
        log.SetMaxSize(5'000'000);
        log.SetCutSize(1'000);
        log.SetLineBreakByte('#');
        log.WriteMarkedAndClose("z", false);
        const std::string whole = initial + "z\r\n";
        // Compared with == inside EXPECT_TRUE, so a failure does not print the multi-megabyte
        // strings.
        EXPECT_TRUE(ReadFileBytes(path) == whole.substr(c.breakAt != 0 ? c.breakAt : 1'000)) << c.name;
    }
}

TEST(LogFileTest, FileHeldByAnotherWriterCostsFiveAttemptsAndLosesTheLine) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    WriteFileBytes(path, "kept\r\n");
    CLogAdapter log(path);
    {
        LockHolder holder(path);
        ASSERT_TRUE(holder.locked());
        const auto start = std::chrono::steady_clock::now();
        log.Write("lost");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The line is given up only after kOpenAttempts waits of kOpenPause, yet within three
        // seconds.
        EXPECT_GE(elapsed, CLogFile::kOpenAttempts * CLogFile::kOpenPause);
        EXPECT_LT(elapsed, std::chrono::seconds(3));
        EXPECT_FALSE(log.IsOpen());
    }
    // The held lock cost only the lost line: the old content stays and the next write succeeds.
    EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
    log.Write("written");
    EXPECT_NE(ReadFileBytes(path).find("written\r\n"), std::string::npos);
    // A finished line leaves no lock behind.
    LockHolder after(path);
    EXPECT_TRUE(after.locked());
}

TEST(LogFileTest, SymbolicLinkAtLogPathIsNotFollowed) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    const fs::path victim = dir / "victim.txt";
    WriteFileBytes(victim, "victim\n");
    fs::create_symlink(victim, path);
    CLogAdapter log(path);
    log.Write("must not arrive");
    // The write is refused rather than going through the link, and the link itself stays in place.
    EXPECT_EQ(ReadFileBytes(victim), "victim\n");
    EXPECT_TRUE(fs::is_symlink(path));

    // A dangling link does not create its target either.
    const fs::path dangling = dir / "Other.txt";
    const fs::path missing = dir / "missing.txt";
    fs::create_symlink(missing, dangling);
    CLogAdapter other(dangling);
    other.Write("must not arrive");
    EXPECT_FALSE(fs::exists(missing));
}

TEST(LogFileTest, SecondNameOfAnotherFileIsRefused) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    const fs::path victim = dir / "victim.txt";
    WriteFileBytes(victim, "victim\n");
    // The hard link gives the victim file a second name, and the log refuses to write through it.
    fs::create_hard_link(victim, path);
    CLogAdapter log(path);
    log.Write("must not arrive");
    EXPECT_EQ(ReadFileBytes(victim), "victim\n");
}

TEST(LogFileTest, PipeAtLogPathIsRefused) {
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Keep the pipe open so that anything written into it stays readable.
    const int reader = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CLogAdapter log(path);
    log.Write("must not arrive");
    char buffer[16];
    // The non-blocking read finds the pipe empty: -1 with EAGAIN.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(reader);
}

TEST(LogFileTest, FileOfAnotherUserIsRefused) {
    // Only root can hand a file to another user with chown.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    TempDir dir;
    const fs::path path = dir / "WendraLog.txt";
    WriteFileBytes(path, "theirs\n");
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    CLogAdapter log(path);
    log.Write("must not arrive");
    EXPECT_EQ(ReadFileBytes(path), "theirs\n");
}

TEST(LogFileTest, MissingFolderLosesTheLineQuietly) {
    TempDir dir;
    CLogAdapter log(dir / "no" / "such" / "WendraLog.txt");
    log.Write("lost");
    EXPECT_FALSE(log.IsOpen());
    // The missing folders are not created, and the line is dropped without an error.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace wendra
