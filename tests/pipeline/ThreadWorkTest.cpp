// The worker end to end: encrypted 7z archives made at test time, served by the local test server,
// update descriptions set directly in a data object over a small test configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "SyncFsFault.h"
#include "ThreadWorkFixture.h"
#include "WorkerTestKit.h"
#include "core/WendraData.h"
#include "core/WorkflowStates.h"
#include "pipeline/InstalledMarker.h"
#include "pipeline/ThreadWork.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"
#include "util/DownloadFolder.h"
#include "util/MD5Digest.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::RecordedEvents;
using test::SizeOf;
using test::Snapshot;
using test::VariantOverride;
using test::WaitFor;
using test::WriteFileBytes;

const std::vector<std::string> kVariants = {"north", "south"};

class ThreadWorkTest : public test::ThreadWorkFixture {
protected:
    ThreadWorkTest() : ThreadWorkFixture("wendra-worker") {}

    static void SetUpTestSuite() {
        PublishVariants("wendra-publish", {{"north", 240000, 11}, {"south", 150000, 29}});
    }
    static void TearDownTestSuite() { ForgetVariants(); }

    std::unique_ptr<CWendraData> NewData(const std::string& extraConfig = "",
                                         const std::map<std::string, VariantOverride>& overrides = {}) {
        return MakeData(kVariants, extraConfig, overrides);
    }

    // Starts the worker as the controller does and waits for its end.
    int RunWorker(CWendraData& data, CThreadWork& work) {
        return ThreadWorkFixture::RunWorker(data, work, &events_);
    }
    int RunFresh(const std::string& extraConfig = "",
                 const std::map<std::string, VariantOverride>& overrides = {}) {
        auto data = NewData(extraConfig, overrides);
        CThreadWork work;
        const int code = RunWorker(*data, work);
        EXPECT_EQ(work.GetResultCode(), code);
        return code;
    }

    void ExpectInstalled() { ThreadWorkFixture::ExpectInstalled(kVariants); }

    std::size_t Requests() const { return server_.RequestCount(); }

    RecordedEvents events_;
};

TEST_F(ThreadWorkTest, FreshRunInstallsEveryVariantStepByStep) {
    auto data = NewData();
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), 0);
    EXPECT_EQ(work.GetResultCode(), 0);
    EXPECT_EQ(data->GetState(), State::Finished);
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
    EXPECT_EQ(server_.RequestCount("/north.enc"), 1u);
    EXPECT_EQ(server_.RequestCount("/south.enc"), 1u);
    // At least each step start and the end.
    EXPECT_GE(events_.Count(), 5);
    EXPECT_EQ(events_.NonZero(), 0);

    // Each step for every variant before the next step.
    std::vector<std::string> switches;
    bool finishedLine = false;
    for (const std::string& line : log_.Lines()) {
        if (line.find("> switch to variant") != std::string::npos) switches.push_back(line);
        if (line.starts_with("STEP|") && line.find(Folder("south").string()) != std::string::npos)
            finishedLine = true;
    }
    std::vector<std::string> expected;
    for (const char* prefix : {"DOWNLOAD", "DECRYPT", "HASH", "UNZIP"})
        for (const std::string& name : kVariants)
            expected.push_back(std::string("DEBUG|") + prefix + "> switch to variant \"" + name + "\"");
    EXPECT_EQ(switches, expected);
    EXPECT_TRUE(finishedLine);
}

// Variants that unpack into one folder: the clean-up before unpacking must not wipe the variant
// unpacked just before.
TEST_F(ThreadWorkTest, VariantsSharingAFolderKeepEachOthersFiles) {
    ASSERT_EQ(RunFresh(R"(<property name="Decompress.Foldername" value="shared"/>)"), 0);
    EXPECT_TRUE(errors_.Reports().empty());
    const auto installed = Snapshot(dl_ / "shared");
    ASSERT_EQ(installed.count("north.dat"), 1u);
    ASSERT_EQ(installed.count("south.dat"), 1u);
    EXPECT_EQ(installed.at("north.dat"), ReadFileBytes(Pub("north").tree / "north.dat"));
    EXPECT_EQ(installed.at("south.dat"), ReadFileBytes(Pub("south").tree / "south.dat"));
}

class ThreadWorkFinishedTest : public ThreadWorkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThreadWorkFinishedTest, ASecondRunRedoesTheInstallationOnlyWhenAsked) {
    const bool restart = GetParam();
    const std::string config = std::string("<property name=\"Option.RestartIfFinished\" value=\"") +
                               (restart ? "true" : "false") + "\"/>";
    ASSERT_EQ(RunFresh(config), 0);
    ExpectInstalled();
    const std::size_t requests = Requests();
    WriteFileBytes(Folder("north") / "stray.txt", "left by the user");

    auto data = NewData(config);
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), 0);
    EXPECT_EQ(data->GetState(), State::Finished);
    EXPECT_TRUE(errors_.Reports().empty());
    if (restart) {
        EXPECT_EQ(Requests(), 2 * requests);
        ExpectInstalled();  // the stray file went with the old folder
    } else {
        EXPECT_EQ(Requests(), requests);
        EXPECT_TRUE(fs::exists(Folder("north") / "stray.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(RestartIfFinished, ThreadWorkFinishedTest, ::testing::Bool());

// What an interrupted run left on disk, and what the next run may still fetch.
struct ResumeCase {
    const char* name;
    std::function<void(ThreadWorkTest&)> prepare;
    bool downloadsNothing;
    std::function<void(const test::FaultServer&)> checkRequests;
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadWorkResumeTest : public ThreadWorkTest, public ::testing::WithParamInterface<ResumeCase> {
public:
    void WriteTemp(const std::string& name, std::size_t bytes) {
        WriteFileBytes(Temp(name), Pub(name).encrypted.substr(0, bytes));
    }
    void WriteArchive(const std::string& name, std::size_t bytes = SIZE_MAX) {
        WriteFileBytes(Archive(name), Pub(name).archive.substr(0, bytes));
    }
    // A folder that an extraction left half done: one file cut short, others missing, a stray one.
    void WriteHalfFolder(const std::string& name) {
        fs::create_directories(Folder(name) / "sub");
        WriteFileBytes(Folder(name) / (name + ".dat"),
                       ReadFileBytes(Pub(name).tree / (name + ".dat")).substr(0, 999));
        WriteFileBytes(Folder(name) / "stray.txt", "x");
    }
};

TEST_P(ThreadWorkResumeTest, TheNextRunCompletesFromWhatIsOnDisk) {
    GetParam().prepare(*this);
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_TRUE(errors_.Reports().empty()) << errors_.Reports().front().first;
    ExpectInstalled();
    if (GetParam().downloadsNothing) {
        EXPECT_EQ(Requests(), 0u);
    }
    if (GetParam().checkRequests) GetParam().checkRequests(server_);
}

INSTANTIATE_TEST_SUITE_P(
    ResumePoints, ThreadWorkResumeTest,
    ::testing::Values(ResumeCase{"PartialDownload",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     r.WriteTemp("north", 100000);
                                     r.WriteTemp("south", 5000);
                                 },
                                 false,
                                 [](const test::FaultServer& server) {
                                     std::vector<std::string> ranges;
                                     for (const auto& request : server.Requests())
                                         if (request.HasHeader("range"))
                                             ranges.push_back(request.Header("range"));
                                     std::sort(ranges.begin(), ranges.end());
                                     ASSERT_EQ(ranges.size(), 2u);
                                     EXPECT_TRUE(ranges[0].starts_with("bytes=100000-")) << ranges[0];
                                     EXPECT_TRUE(ranges[1].starts_with("bytes=5000-")) << ranges[1];
                                 }},
                      ResumeCase{"CompleteDownloadWithoutArchive",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     r.WriteTemp("north", SIZE_MAX);
                                     r.WriteTemp("south", SIZE_MAX);
                                 },
                                 true, nullptr},
                      ResumeCase{"ArchiveWithoutDownloadFile",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     r.WriteArchive("north");
                                     r.WriteArchive("south");
                                 },
                                 true, nullptr},
                      // Left by runs with another selection: decrypting must not be skipped for north.
                      ResumeCase{"DownloadOnlyBeforeAVerifiedArchive",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     r.WriteTemp("north", SIZE_MAX);
                                     r.WriteArchive("south");
                                 },
                                 true, nullptr},
                      // A crash before the archives reached the disk: their download files are
                      // still there, so they are decrypted again.
                      ResumeCase{"ArchivesCutShortNextToTheirDownloadFiles",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     for (const std::string& name : kVariants) {
                                         r.WriteTemp(name, SIZE_MAX);
                                         r.WriteArchive(name, 100);
                                     }
                                 },
                                 true, nullptr},
                      ResumeCase{"HalfUnpackedFoldersNextToTheirArchives",
                                 [](ThreadWorkTest& t) {
                                     auto& r = static_cast<ThreadWorkResumeTest&>(t);
                                     for (const std::string& name : kVariants) {
                                         r.WriteArchive(name);
                                         r.WriteHalfFolder(name);
                                     }
                                 },
                                 true, nullptr}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// A run killed after it deleted a download file but before its record forgot the name: the next
// run forgets it too, so that the record neither stays behind nor claims a file made later.
TEST_F(ThreadWorkTest, ARecordedDownloadFileThatIsGoneIsForgotten) {
    CDownloadFolder folder;
    ASSERT_TRUE(folder.Open(dl_));
    for (const std::string& name : kVariants) {
        WriteFileBytes(Archive(name), Pub(name).archive);
        ASSERT_TRUE(CWrittenFiles::Add(folder, Temp(name).filename().string()));
        ASSERT_TRUE(CWrittenFiles::Add(folder, Archive(name).filename().string()));
    }
    EXPECT_EQ(RunFresh(), 0);
    ExpectInstalled();
    EXPECT_EQ(Requests(), 0u);
    EXPECT_FALSE(fs::exists(dl_ / CWrittenFiles::kFileName));
}

// Pausing at the start of a step holds the worker at the step's first progress point; stopping
// then ends the run with a state the next run completes.
struct HoldCase {
    int step;
    bool resume;
    int exitCode;    // after a stop
    int resultCode;  // after a stop
};

class ThreadWorkHoldTest : public ThreadWorkTest, public ::testing::WithParamInterface<HoldCase> {};

std::string HoldCaseName(const ::testing::TestParamInfo<HoldCase>& info) {
    static const char* const kNames[] = {"", "Download", "Decrypt", "Verify", "Unpack"};
    return std::string(kNames[info.param.step]) + (info.param.resume ? "Resume" : "Stop");
}

TEST_P(ThreadWorkHoldTest, APausedStepMakesNoProgressAndResumesOrStops) {
    const HoldCase& c = GetParam();
    paceUs_ = 2000;  // the download arrives in many pieces
    auto data = NewData();
    CThreadWork work;
    std::atomic<bool> paused{false};
    events_.SetHook([&] {
        int step = -1;
        data->GetStep(step);
        if (step == c.step && !paused.exchange(true)) work.Pause();
    });
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    ASSERT_TRUE(WaitFor([&] { return paused.load(); }));

    // Whatever the step shows must not move while paused.
    auto observe = [&] {
        std::uint64_t downloaded = 0;
        std::uint64_t extracted = 0;
        data->GetVariantDownloadedSize("north", downloaded);
        data->GetExtractCompleted(extracted);
        return std::vector<std::uint64_t>{SizeOf(Temp("north")), fs::exists(Archive("north")), downloaded,
                                          extracted, Snapshot(Folder("north")).size()};
    };
    std::this_thread::sleep_for(150ms);
    const auto before = observe();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(observe(), before);
    EXPECT_TRUE(work.IsAlive());
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, c.step);
    switch (c.step) {
        case Step::Download:
            EXPECT_LT(SizeOf(Temp("north")), Pub("north").encrypted.size());
            break;
        case Step::Decrypt:
            EXPECT_FALSE(fs::exists(Archive("north")));
            break;
        case Step::Verify:
            EXPECT_TRUE(fs::exists(Temp("north")));  // deleted only after the check
            break;
        case Step::Unpack:
            EXPECT_TRUE(fs::exists(Archive("north")));
            EXPECT_NE(Snapshot(Folder("north")), Snapshot(Pub("north").tree));
            break;
    }

    if (c.resume) {
        work.Resume();
        ASSERT_TRUE(work.Join(30000));
        EXPECT_EQ(work.GetExitCode(), 0);
        EXPECT_EQ(data->GetState(), State::Finished);
        ExpectInstalled();
        return;
    }
    work.Stop();
    ASSERT_TRUE(work.Join(5000));  // a stop wakes the paused worker
    EXPECT_EQ(work.GetExitCode(), c.exitCode);
    EXPECT_EQ(work.GetResultCode(), c.resultCode);
    EXPECT_TRUE(errors_.Reports().empty());
    EXPECT_EQ(data->GetState(), c.exitCode == 0 ? State::Running : State::Failed);

    events_.SetHook(nullptr);
    paceUs_ = 0;
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, ThreadWorkHoldTest,
    ::testing::Values(HoldCase{Step::Download, true, 0, 0}, HoldCase{Step::Download, false, 0, 10002},
                      HoldCase{Step::Decrypt, true, 0, 0}, HoldCase{Step::Decrypt, false, 0, 20002},
                      HoldCase{Step::Verify, true, 0, 0}, HoldCase{Step::Verify, false, 30002, 30002},
                      HoldCase{Step::Unpack, true, 0, 0}, HoldCase{Step::Unpack, false, 0, 40002}),
    HoldCaseName);

// The controller pauses by the flag, then the state: a pause that comes while the worker is about to
// report the end must hold that end, so that Finished follows the resume and is not lost.
TEST_F(ThreadWorkTest, APauseAtTheEndHoldsTheFinishUntilResumed) {
    ASSERT_EQ(RunFresh(), 0);  // installed: a run now goes straight to its end
    int held = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        auto data = NewData();
        CThreadWork work;
        work.SetData(data.get());
        work.SetPlan(CWorkPlan::Take(*data));
        work.SetUpdateEvent(&events_);
        data->SetState(State::Running);
        ASSERT_TRUE(work.Start());
        work.Pause();
        data->SetState(State::Paused);
        int step = -1;
        if (!work.Join(300)) {
            ++held;
            EXPECT_EQ(data->GetState(), State::Paused);
            // As the controller resumes: Running, then the flag.
            ASSERT_TRUE(data->SetState(State::Running));
            work.Resume();
            ASSERT_TRUE(work.Join(5000));
        }
        EXPECT_EQ(data->GetState(), State::Finished);
        data->GetStep(step);
        EXPECT_EQ(step, Step::Done);
        EXPECT_EQ(work.GetExitCode(), 0);
    }
    EXPECT_TRUE(errors_.Reports().empty());
    RecordProperty("held", held);
}

// A worker that was paused when its last run ended starts its next run unpaused.
TEST_F(ThreadWorkTest, AStartAfterAPausedRunIsNotPaused) {
    auto data = NewData();
    CThreadWork work;
    work.Pause();
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    const bool ended = work.Join(30000);
    if (!ended) work.Stop();
    ASSERT_TRUE(ended) << "the run was held by a pause from before its start";
    EXPECT_EQ(work.GetExitCode(), 0);
    EXPECT_EQ(data->GetState(), State::Finished);
    ExpectInstalled();
}

// The download reports its progress once a second and writes the file through a large buffer:
// north is paced to take about two seconds, so a paused download would show a second report.
TEST_F(ThreadWorkTest, PauseHoldsADownloadMidwayThenItCompletes) {
    paceUs_ = 100000;
    auto data = NewData();
    CThreadWork work;
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    auto shown = [&] {
        std::uint64_t bytes = 0;
        data->GetVariantDownloadedSize("north", bytes);
        return bytes;
    };
    ASSERT_TRUE(WaitFor([&] { return shown() > 0; }));
    work.Pause();
    const std::uint64_t atPause = shown();
    const int eventsAtPause = events_.Count();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(shown(), atPause);
    EXPECT_EQ(events_.Count(), eventsAtPause);
    EXPECT_LT(atPause, Pub("north").encrypted.size());
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, Step::Download);
    paceUs_ = 0;
    work.Resume();
    ASSERT_TRUE(work.Join(30000));
    EXPECT_EQ(work.GetExitCode(), 0);
    ExpectInstalled();
    EXPECT_TRUE(errors_.Reports().empty());
}

TEST_F(ThreadWorkTest, StopDuringADownloadKeepsItsBytesForTheNextRun) {
    paceUs_ = 100000;
    auto data = NewData();
    CThreadWork work;
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    ASSERT_TRUE(WaitFor([&] {
        std::uint64_t bytes = 0;
        data->GetVariantDownloadedSize("north", bytes);
        return bytes > 0;
    }));
    work.Stop();
    ASSERT_TRUE(work.Join(5000));
    EXPECT_EQ(work.GetExitCode(), 0);
    EXPECT_EQ(work.GetResultCode(), CThreadWork::kDownloadCancelled);
    EXPECT_TRUE(errors_.Reports().empty());
    const std::uint64_t kept = SizeOf(Temp("north"));
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, Pub("north").encrypted.size());

    paceUs_ = 0;
    EXPECT_EQ(RunFresh(), 0);
    ExpectInstalled();
    bool resumed = false;
    for (const auto& request : server_.Requests())
        resumed = resumed || request.Header("range").starts_with("bytes=" + std::to_string(kept) + "-");
    EXPECT_TRUE(resumed);
}

// What a wrong digest proves bad is deleted at once and named, so the next run fetches it afresh
// instead of failing on the same files for ever.
TEST_F(ThreadWorkTest, AWrongDigestDeletesTheBadFilesAndTheNextRunFetchesThemAgain) {
    const std::string wrong(32, '0');
    auto data = NewData("", {{"south", {.md5 = wrong}}});
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), 30003);
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3303});
    EXPECT_EQ(data->GetState(), State::Failed);
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, Step::Faulted);
    const auto lines = log_.Lines();
    for (const std::string& line :
         {"WARNING|MD5: calculated: \"" + Pub("south").md5 + "\" expected:\"" + wrong + "\"",
          "WARNING|HASH> \"" + Temp("south").string() +
              "\" does not match the expected digest and was deleted"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The digest is known when the decryption ends: a plain text that does not match never takes
    // the archive's name, so there is no archive to delete.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("\"" + Archive("south").string() + "\""), std::string::npos) << line;
    // north passed its check before and keeps its archive; south's bad files are gone.
    EXPECT_FALSE(fs::exists(Temp("north")));
    EXPECT_TRUE(fs::exists(Archive("north")));
    EXPECT_FALSE(fs::exists(Temp("south")));
    EXPECT_FALSE(fs::exists(Archive("south")));
    EXPECT_FALSE(fs::exists(Folder("north")));

    const std::size_t south = server_.RequestCount("/south.enc");
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_EQ(server_.RequestCount("/south.enc"), south + 1);
    ExpectInstalled();
}

// A partial download that cannot be resumed starts again from the beginning, once, in the same run.
struct RestartCase {
    const char* name;
    std::size_t extraBytes;  // the partial file is the whole file and this much more
    bool honourRanges;
    const char* code;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadWorkRestartTest : public ThreadWorkTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(ThreadWorkRestartTest, AResumeThatCannotWorkStartsAfresh) {
    const RestartCase& c = GetParam();
    const std::string& encrypted = Pub("north").encrypted;
    test::FaultServer::FileBehaviour behaviour;
    behaviour.honourRanges = c.honourRanges;
    server_.ServeFile("/north.enc", encrypted, behaviour);
    WriteFileBytes(Temp("north"), c.extraBytes != 0 ? encrypted + std::string(c.extraBytes, 'x')
                                                    : encrypted.substr(0, 1000));
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_TRUE(errors_.Reports().empty()) << errors_.Reports().front().first;
    ExpectInstalled();
    const std::string line = std::string("WARNING|DOWNLOAD> \"") + Temp("north").string() +
                             "\" cannot be resumed (" + c.code +
                             "); it was deleted and the download starts from the beginning";
    const auto lines = log_.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The decryption that followed the deleted bytes started over with the new ones.
    const std::string followed =
        "DEBUG|DECRYPT> \"" + Temp("north").string() + "\" was deciphered while it downloaded";
    EXPECT_NE(std::find(lines.begin(), lines.end(), followed), lines.end()) << followed;
}

INSTANTIATE_TEST_SUITE_P(Resume, ThreadWorkRestartTest,
                         ::testing::Values(RestartCase{"LongerThanTheFile", 77, true, "236"},
                                           RestartCase{"RangesIgnored", 0, false, "242"}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.name);
                         });

// A link planted where a file or folder of the worker belongs is neither followed nor deleted:
// the step it belongs to fails, naming it, and what it points to stays as it was.
struct PlantedLinkCase {
    const char* name;
    std::function<fs::path(const ThreadWorkTest&)> where;
    bool toFolder;
    int exitCode;
    int errorCode;
};

void PrintTo(const PlantedLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadWorkPlantedLinkTest : public ThreadWorkTest,
                                  public ::testing::WithParamInterface<PlantedLinkCase> {
public:
    fs::path PlantedTemp() const { return Temp("north"); }
    fs::path PlantedArchive() const { return Archive("north"); }
    fs::path PlantedFolder() const { return Folder("north"); }
};

TEST_P(ThreadWorkPlantedLinkTest, IsNeitherFollowedNorDeleted) {
    const PlantedLinkCase& c = GetParam();
    const fs::path victim = dir_ / "home" / "thesis";
    fs::create_directories(victim);
    WriteFileBytes(victim / "chapter.odt", "mine");
    const fs::path target = c.toFolder ? victim : victim / "chapter.odt";
    const fs::path link = c.where(*this);
    fs::create_symlink(target, link);
    const auto before = Snapshot(victim);

    auto data = NewData("", {});
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), c.exitCode);
    const auto reports = errors_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, c.errorCode);
    const std::string named = "ERROR|\"" + link.string() + "\" is a symbolic link";
    const auto lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with(named);
    })) << named;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Snapshot(victim), before);
    EXPECT_EQ(Requests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ThreadWorkPlantedLinkTest,
    ::testing::Values(
        PlantedLinkCase{"DownloadFile",
                        [](const ThreadWorkTest& t) {
                            return static_cast<const ThreadWorkPlantedLinkTest&>(t).PlantedTemp();
                        },
                        false, 10003, 3100},
        PlantedLinkCase{"Archive",
                        [](const ThreadWorkTest& t) {
                            return static_cast<const ThreadWorkPlantedLinkTest&>(t).PlantedArchive();
                        },
                        false, 20004, 3204},
        PlantedLinkCase{"InstallationFolder",
                        [](const ThreadWorkTest& t) {
                            return static_cast<const ThreadWorkPlantedLinkTest&>(t).PlantedFolder();
                        },
                        true, 40001, 3403}),
    [](const ::testing::TestParamInfo<PlantedLinkCase>& info) { return std::string(info.param.name); });

// A failing step reports its code, marks the run failed and leaves its input for the next run.
struct FailureCase {
    const char* name;
    std::function<std::map<std::string, VariantOverride>(ThreadWorkTest&, const fs::path& dl)> prepare;
    int exitCode;
    int errorCode;
    const char* detailPrefix;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadWorkFailureTest : public ThreadWorkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ThreadWorkFailureTest, ReportsAndFails) {
    const FailureCase& c = GetParam();
    const auto overrides = c.prepare(*this, dl_);
    auto data = NewData("", overrides);
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), c.exitCode);
    EXPECT_EQ(work.GetResultCode(), c.exitCode);
    const auto reports = errors_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, c.errorCode);
    EXPECT_TRUE(reports[0].second.starts_with(c.detailPrefix)) << reports[0].second;
    EXPECT_EQ(data->GetState(), State::Failed);
    int step = -1;
    data->GetStep(step);
    EXPECT_EQ(step, Step::Faulted);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ThreadWorkFailureTest,
    ::testing::Values(FailureCase{"DownloadUnreachable",
                                  [](ThreadWorkTest&, const fs::path&) {
                                      return std::map<std::string, VariantOverride>{
                                          {"south", {.uri = std::string("http://127.0.0.1:1/none")}}};
                                  },
                                  10003, 3100, ""},
                      FailureCase{"DamagedDownload",
                                  [](ThreadWorkTest&, const fs::path& dl) {
                                      WriteFileBytes(dl / "north-7.enc.tmp", "thirteen byte");
                                      WriteFileBytes(dl / "south-7.enc.tmp", "thirteen byte");
                                      return std::map<std::string, VariantOverride>{{"north", {.size = 13}},
                                                                                    {"south", {.size = 13}}};
                                  },
                                  // Planted, not this program's: it stays.
                                  20004, 3204, "length 1"},
                      FailureCase{"ArchiveThatIsNo7z",
                                  [](ThreadWorkTest&, const fs::path& dl) {
                                      std::map<std::string, VariantOverride> overrides;
                                      for (const std::string& name : kVariants) {
                                          const fs::path archive = dl / (name + "-7.enc");
                                          WriteFileBytes(archive, "not an archive at all");
                                          overrides[name].md5 = MD5Digest().DigestFile(archive, nullptr);
                                      }
                                      return overrides;
                                  },
                                  40003, 3404, "8"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ThreadWorkTest, ADownloadTheServerDoesNotHaveNamesItsCode) {
    auto data = NewData("", {{"south", {.uri = server_.Url("/missing.enc")}}});
    CThreadWork work;
    EXPECT_EQ(RunWorker(*data, work), 10003);
    const auto reports = errors_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 3100);
    EXPECT_TRUE(reports[0].second.starts_with("404")) << reports[0].second;
    // north's complete download stays.
    EXPECT_EQ(SizeOf(Temp("north")), Pub("north").encrypted.size());
}

// An installation folder only counts as done with the marker of the offered update: a folder of
// the same name left by something else (an older program, a stopped extraction whose archive went
// missing) is installed again.
TEST_F(ThreadWorkTest, AFolderWithoutTheMarkerIsInstalledAgain) {
    for (const std::string& name : kVariants) {
        std::filesystem::create_directories(Folder(name) / "sub");
        WriteFileBytes(Folder(name) / "sub" / "stale.txt", "from before");
    }
    EXPECT_EQ(RunFresh(), 0);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();  // the clean-up took the stale file
    EXPECT_EQ(Requests(), 2u);
}

// A disk that failed to write the installation back: nothing is marked and each archive stays, so
// that the next run unpacks it again instead of fetching it again.
TEST_F(ThreadWorkTest, AnInstallationThatCouldNotBeSyncedKeepsItsArchive) {
    {
        test::SyncFsFault fault;
        EXPECT_EQ(RunFresh(), 0);
    }
    for (const std::string& name : kVariants) {
        EXPECT_FALSE(CInstalledMarker::Has(Folder(name), Pub(name).md5, 7)) << name;
        EXPECT_EQ(ReadFileBytes(Archive(name)), Pub(name).archive) << name;
    }
    EXPECT_EQ(RunFresh(), 0);
    ExpectInstalled();
    EXPECT_EQ(Requests(), 2u);
}

// A fixed folder name serves every update level: the folder of level 7 must not pass for level 8.
TEST_F(ThreadWorkTest, TheFolderOfAnOlderUpdateDoesNotCountAsTheNewOne) {
    const std::string config = R"(<property name="Decompress.Foldername" value="catalogue"/>)";
    ASSERT_EQ(RunFresh(config), 0);
    const fs::path folder = dl_ / "catalogue";
    for (const std::string& name : kVariants)
        EXPECT_TRUE(CInstalledMarker::Has(folder, Pub(name).md5, 7)) << name;
    const std::size_t requests = Requests();

    // The same run again is done at once.
    ASSERT_EQ(RunFresh(config), 0);
    EXPECT_EQ(Requests(), requests);

    ASSERT_EQ(RunFresh(config, {{"north", {.to = 8}}, {"south", {.to = 8}}}), 0);
    EXPECT_TRUE(errors_.Reports().empty());
    EXPECT_EQ(Requests(), 2 * requests);
    for (const std::string& name : kVariants) {
        EXPECT_TRUE(CInstalledMarker::Has(folder, Pub(name).md5, 8)) << name;
        EXPECT_FALSE(CInstalledMarker::Has(folder, Pub(name).md5, 7)) << name;  // cleaned with the folder
        EXPECT_EQ(ReadFileBytes(folder / (name + ".dat")), ReadFileBytes(Pub(name).tree / (name + ".dat")));
    }
}

// Kept without clean-up, a marked folder loses its mark while it is unpacked again: a stop in the
// middle never leaves it counted as complete.
TEST_F(ThreadWorkTest, UnpackingAgainTakesTheMarkAwayUntilItIsComplete) {
    const std::string config = R"(<property name="Decompress.Cleanup" value="false"/>)";
    ASSERT_EQ(RunFresh(config), 0);
    ExpectInstalled();
    for (const std::string& name : kVariants)
        WriteFileBytes(Archive(name), Pub(name).archive);  // as a stopped earlier run left it

    auto data = NewData(config);
    CThreadWork work;
    std::atomic<bool> paused{false};
    events_.SetHook([&] {
        int step = -1;
        data->GetStep(step);
        if (step == Step::Unpack && !paused.exchange(true)) work.Pause();
    });
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    ASSERT_TRUE(WaitFor([&] { return paused.load(); }));
    ASSERT_TRUE(WaitFor([&] { return !CInstalledMarker::Has(Folder("north"), Pub("north").md5, 7); }));
    work.Stop();
    ASSERT_TRUE(work.Join(5000));
    events_.SetHook(nullptr);
    EXPECT_FALSE(CInstalledMarker::Has(Folder("north"), Pub("north").md5, 7));
    EXPECT_TRUE(std::filesystem::exists(Archive("north")));

    EXPECT_EQ(RunFresh(config), 0);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
}

// A page that selects another variant (a back button) or another selection while the run goes on
// or is paused: the run keeps to the plan it took at its start, and puts every variant's files in
// that variant's places.
TEST_F(ThreadWorkTest, SelectingAnotherVariantWhileRunningChangesNothingOfTheRun) {
    paceUs_ = 300;  // the downloads arrive in many pieces, with an update event at each report
    auto data = NewData();
    data->SelectVariant("north");
    CThreadWork work;
    std::atomic<int> flips{0};
    auto flip = [&] {
        data->SelectVariant(data->GetCurrentVariantData().GetName() == "north" ? "south" : "north");
        flips.fetch_add(1);
    };
    // At every step and variant the worker announces, and from this thread meanwhile.
    events_.SetHook(flip);
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    ASSERT_EQ(data->GetCurrentVariantData().GetName(), "north");  // taking the plan keeps it
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (work.IsAlive() && std::chrono::steady_clock::now() < end) {
        flip();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(work.Join(5000));
    events_.SetHook(nullptr);
    EXPECT_GT(flips.load(), 8);
    EXPECT_EQ(work.GetExitCode(), 0);
    EXPECT_TRUE(errors_.Reports().empty()) << errors_.Reports().front().first;
    ExpectInstalled();
    for (const std::string& name : kVariants) {
        std::uint64_t bytes = 0;
        data->GetVariantDownloadedSize(name, bytes);
        EXPECT_EQ(bytes, Pub(name).encrypted.size()) << name;
        EXPECT_EQ(server_.RequestCount("/" + name + ".enc"), 1u) << name;
    }
}

TEST_F(ThreadWorkTest, SelectingAnotherVariantWhilePausedChangesNothingOfTheRun) {
    paceUs_ = 2000;
    auto data = NewData();
    data->SelectVariant("north");
    CThreadWork work;
    std::atomic<bool> paused{false};
    events_.SetHook([&] {
        std::uint64_t bytes = 0;
        data->GetVariantDownloadedSize("north", bytes);
        if (bytes > 0 && !paused.exchange(true)) work.Pause();
    });
    work.SetData(data.get());
    work.SetPlan(CWorkPlan::Take(*data));
    work.SetUpdateEvent(&events_);
    data->SetState(State::Running);
    ASSERT_TRUE(work.Start());
    ASSERT_TRUE(WaitFor([&] { return paused.load(); }));

    // The pages go back: another variant, then a selection of that one alone.
    data->SelectVariant("south");
    data->SetSelectedVariants({"south"});
    std::string working;
    EXPECT_TRUE(data->GetWorkingVariant(working));
    EXPECT_EQ(working, "north");
    EXPECT_EQ(work.GetWorkingVariant()->name, "north");
    std::uint64_t southBytes = 1;
    data->GetVariantDownloadedSize("south", southBytes);
    EXPECT_EQ(southBytes, 0u);  // north's bytes are not counted as south's

    events_.SetHook(nullptr);
    paceUs_ = 0;
    work.Resume();
    ASSERT_TRUE(work.Join(30000));
    EXPECT_EQ(work.GetExitCode(), 0);
    EXPECT_TRUE(errors_.Reports().empty()) << errors_.Reports().front().first;
    EXPECT_EQ(data->GetState(), State::Finished);
    ExpectInstalled();
    EXPECT_EQ(data->GetCurrentVariantData().GetName(), "south");
    EXPECT_EQ(server_.RequestCount("/north.enc"), 1u);
    EXPECT_EQ(server_.RequestCount("/south.enc"), 1u);
}

TEST(ThreadWork7zProgress, PercentIsRoundedDownAndBounded) {
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(0, 0), 0);
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(5, 0), 0);
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(199, 200), 99);
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(200, 200), 100);
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(300, 200), 100);
    EXPECT_EQ(CThreadWork::C7zProgress::Percent(UINT64_MAX - 1, UINT64_MAX), 99);
}

TEST(ThreadWorkThread, StopWakesAPausedWorkerAndJoinWaits) {
    // A worker that only waits at its progress point.
    class Waiting : public CThread {
    public:
        ~Waiting() override { StopAndJoin(); }
        std::atomic<int> points{0};

    protected:
        int Run() override {
            while (WaitWhilePaused()) {
                points.fetch_add(1);
                std::this_thread::sleep_for(1ms);
            }
            return 7;
        }
    };
    Waiting worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());  // one thread at a time
    ASSERT_TRUE(WaitFor([&] { return worker.points.load() > 0; }));
    worker.Pause();
    std::this_thread::sleep_for(20ms);
    const int held = worker.points.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(worker.points.load(), held);
    EXPECT_FALSE(worker.Join(50));
    worker.Stop();
    EXPECT_TRUE(worker.Join(5000));
    EXPECT_EQ(worker.GetExitCode(), 7);
    EXPECT_FALSE(worker.HasThread());
    EXPECT_EQ(CThread::ThreadProc(nullptr), -1);
}

}  // namespace
}  // namespace wendra
