// The decryption that follows a download while it arrives: a file of a few MiB served slowly by the
// local test server, so that the download is still running while its first bytes are deciphered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ThreadWorkFixture.h"
#include "WorkerTestKit.h"
#include "core/WendraData.h"
#include "core/WorkflowStates.h"
#include "pipeline/ThreadWork.h"
#include "support/FaultServer.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Publication;
using test::SizeOf;
using test::WaitFor;

constexpr std::size_t kBigSize = 3 << 20;
// 16 KiB slices, one every 8 ms: the file of about 4 MiB takes some two seconds.
constexpr long kSlowPaceUs = 8000;

class ThreadWorkFollowTest : public test::ThreadWorkFixture {
protected:
    ThreadWorkFollowTest() : ThreadWorkFixture("wendra-follow") {}

    static void SetUpTestSuite() { PublishVariants("wendra-follow-publish", {{"north", kBigSize, 41}}); }
    static void TearDownTestSuite() { ForgetVariants(); }

    static const Publication& Pub() { return ThreadWorkFixture::Pub("north"); }

    // A fresh data object with the one variant; a chunk size asks for ranged requests.
    std::unique_ptr<CWendraData> NewData(std::uint64_t chunk = 0) {
        auto data = MakeData({"north"});
        if (chunk != 0) {
            EXPECT_TRUE(data->SetMultiRequestSize(chunk));
        }
        return data;
    }

    int RunFresh() {
        auto data = NewData();
        CThreadWork work;
        return RunWorker(*data, work);
    }

    fs::path Temp() const { return ThreadWorkFixture::Temp("north"); }
    fs::path Archive() const { return ThreadWorkFixture::Archive("north"); }
    fs::path Folder() const { return ThreadWorkFixture::Folder("north"); }

    void ExpectInstalled() { ThreadWorkFixture::ExpectInstalled({"north"}); }

    // Whether the run took the plain text its follower made during the download.
    bool Followed() const {
        const std::string line =
            "DEBUG|DECRYPT> \"" + Temp().string() + "\" was deciphered while it downloaded";
        const auto lines = log_.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<test::FaultServer::RecordedRequest> RequestsFrom(std::size_t first) const {
        auto requests = server_.Requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(first));
        return requests;
    }

    // The follower's output while it has no name: a deleted-looking file of this process in the
    // download folder. Empty when there is none.
    std::optional<std::uint64_t> UnnamedPlainTextSize() const {
        const std::string prefix = dl_.string() + "/#";
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (ec || !target.starts_with(prefix) || !target.ends_with(" (deleted)")) continue;
            const auto size = fs::file_size(entry.path(), ec);
            if (!ec) return size;
        }
        return std::nullopt;
    }
};

// A single request and ranged requests alike: the follower deciphers what is written, never more,
// holds still while the worker is paused, and the result is the published tree.
struct PauseCase {
    const char* name;
    std::uint64_t chunk;  // 0: one request
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadWorkFollowPauseTest : public ThreadWorkFollowTest,
                                  public ::testing::WithParamInterface<PauseCase> {};

TEST_P(ThreadWorkFollowPauseTest, FollowsWhatIsWrittenHoldsWhilePausedAndEndsWithTheSameTree) {
    const PauseCase& c = GetParam();
    paceUs_ = kSlowPaceUs;
    auto data = NewData(c.chunk);
    CThreadWork work;
    StartWorker(*data, work);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(Temp()) >= Pub().encrypted.size() / 3; }, 15s));
    // Let the follower take up what is there.
    std::this_thread::sleep_for(300ms);
    work.Pause();
    std::this_thread::sleep_for(300ms);
    const std::uint64_t written = SizeOf(Temp());
    const std::optional<std::uint64_t> plain = UnnamedPlainTextSize();
    ASSERT_TRUE(plain.has_value()) << "nothing deciphered while the download runs";
    EXPECT_GT(*plain, 0u);
    // The vector and the block that may carry the padding are never deciphered early.
    EXPECT_LE(*plain, written - 16);
    EXPECT_LT(written, Pub().encrypted.size());
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, Step::Download);

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(SizeOf(Temp()), written);
    EXPECT_EQ(UnnamedPlainTextSize(), plain);
    EXPECT_FALSE(fs::exists(Archive()));

    paceUs_ = 0;
    work.Resume();
    ASSERT_TRUE(work.Join(60000));
    EXPECT_EQ(work.GetExitCode(), 0);
    EXPECT_EQ(data->GetState(), State::Finished);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
    EXPECT_TRUE(Followed());
    const auto requests = RequestsFrom(0);
    if (c.chunk == 0) {
        EXPECT_EQ(requests.size(), 1u);
    } else {
        EXPECT_EQ(requests.size(), (Pub().encrypted.size() + c.chunk - 1) / c.chunk);
        for (const auto& request : requests)
            EXPECT_TRUE(request.HasHeader("range"));
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ThreadWorkFollowPauseTest,
                         ::testing::Values(PauseCase{"Single", 0}, PauseCase{"Ranged", 300000}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) {
                             return std::string(info.param.name);
                         });

// A process killed at any moment of a download that is followed leaves only what the resume
// checks know: the next run takes the download up where it stopped and installs the same tree.
TEST_F(ThreadWorkFollowTest, KilledAtRandomMomentsTheNextRunResumesAndInstallsTheSameTree) {
#ifdef __SANITIZE_THREAD__
    // The worker runs in a forked child, and this process has the server's threads.
    GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork of a threaded process";
#endif
    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("WENDRA_FOLLOW_KILL_SEED"))
        seed = static_cast<std::uint32_t>(std::stoul(given));
    std::printf("kill moments from WENDRA_FOLLOW_KILL_SEED=%u\n", seed);
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> moment(100, 1600);
    for (int run = 0; run < 10; ++run) {
        const int afterMs = moment(engine);
        std::printf("run %d: kill -9 %d ms after the start\n", run, afterMs);
        std::fflush(stdout);
        SCOPED_TRACE("run " + std::to_string(run) + ", kill after " + std::to_string(afterMs) + " ms, seed " +
                     std::to_string(seed));
        fs::remove_all(dl_);
        fs::create_directories(dl_);
        paceUs_ = kSlowPaceUs;
        const std::size_t before = server_.RequestCount();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto data = NewData();
            CThreadWork work;
            work.SetData(data.get());
            work.SetPlan(CWorkPlan::Take(*data));
            data->SetState(State::Running);
            if (!work.Start()) ::_exit(3);
            work.Join(60000);
            ::_exit(work.GetExitCode() == 0 ? 4 : 5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
        ASSERT_GT(server_.RequestCount(), before) << "killed before the download began";

        // Only the partial download (and the record naming it) is left: nothing that passes for
        // an archive, no hidden plain text.
        const std::uint64_t partial = SizeOf(Temp());
        EXPECT_LT(partial, Pub().encrypted.size());
        for (const auto& entry : fs::directory_iterator(dl_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == Temp().filename() || name == CWrittenFiles::kFileName) << name;
        }

        paceUs_ = 0;
        const std::size_t mark = server_.RequestCount();
        ASSERT_EQ(RunFresh(), 0);
        ExpectInstalled();
        EXPECT_TRUE(Followed());
        if (partial > 0) {
            bool resumed = false;
            for (const auto& request : RequestsFrom(mark))
                resumed =
                    resumed || request.Header("range") == "bytes=" + std::to_string(partial) + "-" +
                                                              std::to_string(Pub().encrypted.size() - 1);
            EXPECT_TRUE(resumed) << "not resumed from byte " << partial;
        }
        for (const std::string& line : log_.Lines())
            EXPECT_EQ(line.find("starts from the beginning"), std::string::npos) << line;
    }
}

// A body damaged in the middle deciphers into a plain text with another digest: it never takes the
// archive's name, the check fails as it always did, the bad download goes, and the next run
// fetches the file afresh.
TEST_F(ThreadWorkFollowTest, ABodyDamagedInTheMiddleFailsItsCheckAndIsFetchedAfresh) {
    std::string damaged = Pub().encrypted;
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    Serve("north", damaged);
    paceUs_ = 1000;
    auto data = NewData();
    CThreadWork work;
    StartWorker(*data, work);
    ASSERT_TRUE(work.Join(60000));
    EXPECT_EQ(work.GetExitCode(), CThreadWork::kHashMismatch);
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3303});
    EXPECT_TRUE(Followed());
    const auto lines = log_.Lines();
    const std::string warning = "WARNING|MD5: calculated: \"";
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.starts_with(warning); });
    ASSERT_NE(found, lines.end());
    EXPECT_TRUE(found->ends_with("expected:\"" + Pub().md5 + "\"")) << *found;
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_FALSE(fs::exists(Archive()));
    EXPECT_FALSE(fs::exists(Folder()));

    Serve("north", Pub().encrypted);
    const std::size_t mark = server_.RequestCount();
    ASSERT_EQ(RunFresh(), 0);
    ExpectInstalled();
    const auto requests = RequestsFrom(mark);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].HasHeader("range"));
}

}  // namespace
}  // namespace wendra
