// Leaving the program: who is asked, and what an interrupted run leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ControlFixture.h"
#include "core/IWorker.h"
#include "core/WorkPlan.h"
#include "core/WorkflowStates.h"
#include "pipeline/InstalledMarker.h"
#include "util/DownloadFolder.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::Online;
using test::WriteFileBytes;

constexpr const char* kQuestion = "*Wollen Sie wirklich abbrechen?";

class WendraControlExit : public test::ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        Load("");
        Describe("", Online(7, "upd-7.enc", "released", "400"));
    }

    fs::path Temp() const { return dl_ / "upd-7.enc.tmp"; }
    fs::path Archive() const { return dl_ / "upd-7.enc"; }
    fs::path Folder() const { return dl_ / "upd-7"; }

    // What an interrupted run may leave: a partial download and an archive, recorded as the
    // program's, and a folder of the same name that no run of this worker began to unpack into.
    void LeaveFiles() {
        WriteFileBytes(Temp(), "partial");
        WriteFileBytes(Archive(), "archive");
        fs::create_directories(Folder() / "sub");
        WriteFileBytes(Folder() / "sub" / "half.dat", "half");
        Record(Temp());
        Record(Archive());
    }
    void Record(const fs::path& file) {
        CDownloadFolder downloads;
        ASSERT_TRUE(downloads.Open(dl_));
        ASSERT_TRUE(CWrittenFiles::Add(downloads, file.filename().string()));
    }

    // Moves the run state along allowed transitions.
    void Reach(int state, int step) {
        if (state != State::Idle) {
            ASSERT_TRUE(Data().SetState(State::Running));
        }
        if (state != State::Running && state != State::Idle) {
            ASSERT_TRUE(Data().SetState(state));
        }
        Data().SetStep(step);
    }

    std::size_t Count(const std::string& line) const {
        const auto lines = log_.Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

struct ExitCase {
    const char* name;
    int state;
    int step;
    int answer;  // MessageBoxAnswer
    bool asked;
    bool mayClose;
    bool tempKept;
    bool archiveKept;
    bool folderKept;
};

TEST_F(WendraControlExit, AsksPerStateAndCleansUpPerStep) {
    const ExitCase cases[] = {
        {"Idle", State::Idle, Step::SelectFolder, MessageBoxAnswer::No, false, true, true, true, true},
        {"Finished", State::Finished, Step::Done, MessageBoxAnswer::No, false, true, true, true, true},
        {"RunningNo", State::Running, Step::Download, MessageBoxAnswer::No, true, false, true, true, true},
        {"PausedNo", State::Paused, Step::Unpack, MessageBoxAnswer::No, true, false, true, true, true},
        {"FailedNo", State::Failed, Step::Faulted, MessageBoxAnswer::No, true, false, true, true, true},
        // The folder stays: this worker did not begin to unpack into it.
        {"RunningYes", State::Running, Step::Unpack, MessageBoxAnswer::Yes, true, true, false, false, true},
        {"FailedYes", State::Failed, Step::Faulted, MessageBoxAnswer::Yes, true, true, false, false, true},
        // The partial download is kept for the next run.
        {"PausedAtDownloadYes", State::Paused, Step::Download, MessageBoxAnswer::Yes, true, true, true, true,
         true},
        {"PausedAtDecryptYes", State::Paused, Step::Decrypt, MessageBoxAnswer::Yes, true, true, true, true,
         true},
        // Only a folder this worker began to fill would go; the archive it came from stays.
        {"PausedAtUnpackYes", State::Paused, Step::Unpack, MessageBoxAnswer::Yes, true, true, true, true,
         true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load("");
        Describe("", Online(7, "upd-7.enc", "released", "400"));
        frontEnd_.boxes.clear();
        frontEnd_.closeRequests = 0;
        frontEnd_.answer = c.answer;
        LeaveFiles();
        Reach(c.state, c.step);
        const std::size_t yesLines = Count(std::string("INFO|") + kQuestion + " [yes]");
        const std::size_t noLines = Count(std::string("INFO|") + kQuestion + " [no]");
        const std::size_t cleanupLines = Count("INFO|cleanup incomplete download files");

        EXPECT_EQ(Control().QueryExit(), c.mayClose);
        ASSERT_EQ(frontEnd_.boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::YesNo);
            EXPECT_EQ(frontEnd_.boxes[0].text, kQuestion);
            const bool yes = c.answer == MessageBoxAnswer::Yes;
            EXPECT_EQ(Count(std::string("INFO|") + kQuestion + " [yes]"), yesLines + (yes ? 1 : 0));
            EXPECT_EQ(Count(std::string("INFO|") + kQuestion + " [no]"), noLines + (yes ? 0 : 1));
        }
        EXPECT_EQ(frontEnd_.closeRequests, c.mayClose ? 1 : 0);
        EXPECT_EQ(fs::exists(Temp()), c.tempKept);
        EXPECT_EQ(fs::exists(Archive()), c.archiveKept);
        EXPECT_EQ(fs::exists(Folder()), c.folderKept);
        EXPECT_EQ(Count("INFO|cleanup incomplete download files"),
                  cleanupLines + (c.mayClose && !c.tempKept ? 1 : 0));
        EXPECT_EQ(Data().GetState(), c.state);  // leaving changes no state

        // Once agreed, the program may close without another question; a refusal asks again.
        LeaveFiles();
        EXPECT_EQ(Control().QueryExit(), c.mayClose);
        EXPECT_EQ(frontEnd_.boxes.size(), (c.asked ? 1u : 0u) + (c.mayClose ? 0u : 1u));
        EXPECT_EQ(frontEnd_.closeRequests, c.mayClose ? 1 : 0);
        EXPECT_TRUE(fs::exists(Temp()) && fs::exists(Archive()) && fs::exists(Folder()));
        EXPECT_TRUE(errors_.Reports().empty());
    }
}

TEST_F(WendraControlExit, ExitAsksTheSameAndNeverClosesItself) {
    LeaveFiles();
    Reach(State::Running, Step::Download);
    frontEnd_.answer = MessageBoxAnswer::Yes;
    EXPECT_FALSE(Control().Exit());
    EXPECT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd_.closeRequests, 1);
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_TRUE(Control().QueryExit());
}

// Without a front end that takes the close request, a later attempt asks again.
TEST_F(WendraControlExit, ARefusedCloseRequestLeavesTheProgramOpen) {
    frontEnd_.closeResult = false;
    EXPECT_FALSE(Control().QueryExit());
    EXPECT_EQ(frontEnd_.closeRequests, 1);
    frontEnd_.closeResult = true;
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_EQ(frontEnd_.closeRequests, 2);
}

// What stands where the download file or archive belongs without being the program's (a folder,
// a link, a file it never recorded) is kept and named in the log, never followed.
TEST_F(WendraControlExit, EntriesThatAreNotTheProgramsStay) {
    fs::create_directories(Temp() / "in-the-way");
    fs::create_directories(dir_ / "elsewhere");
    WriteFileBytes(dir_ / "elsewhere" / "thesis.odt", "mine");
    fs::create_symlink(dir_ / "elsewhere" / "thesis.odt", Archive());
    Record(Temp());
    Record(Archive());
    Reach(State::Running, Step::Download);
    frontEnd_.answer = MessageBoxAnswer::Yes;
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_TRUE(errors_.Reports().empty());
    EXPECT_TRUE(fs::is_directory(Temp() / "in-the-way"));
    EXPECT_TRUE(fs::is_symlink(Archive()));
    EXPECT_EQ(test::ReadFileBytes(dir_ / "elsewhere" / "thesis.odt"), "mine");
    EXPECT_EQ(Count("INFO|\"" + Archive().string() + "\" was not written by this program and is kept"), 1u);

    // An unrecorded file of that name is a user's.
    fs::remove(Archive());
    WriteFileBytes(Archive(), "a user's file");
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_TRUE(fs::exists(Archive()));
}

// Aborting the download of a newer update leaves the complete installation of the earlier one,
// and the user's files in it, as they are: unpacking had not begun.
TEST_F(WendraControlExit, AnAbortBeforeUnpackingKeepsTheCompleteEarlierInstallation) {
    fs::create_directories(Folder() / "sub");
    WriteFileBytes(Folder() / "sub" / "tables.dat", "level 6");
    WriteFileBytes(Folder() / "my notes.txt", "mine");
    ASSERT_TRUE(CInstalledMarker::Add(Folder(), std::string(32, 'a'), 6));
    WriteFileBytes(Temp(), "partial");
    Record(Temp());
    for (const int state : {State::Running, State::Failed}) {
        SCOPED_TRACE(state);
        Load("");
        Describe("", Online(7, "upd-7.enc", "released", "400"));
        Reach(state, state == State::Running ? Step::Download : Step::Faulted);
        frontEnd_.answer = MessageBoxAnswer::Yes;
        EXPECT_TRUE(Control().QueryExit());
        EXPECT_FALSE(fs::exists(Temp()));
        EXPECT_EQ(test::ReadFileBytes(Folder() / "my notes.txt"), "mine");
        EXPECT_EQ(test::ReadFileBytes(Folder() / "sub" / "tables.dat"), "level 6");
    }
}

// A worker that does not end within the wait may still write the files a clean-up would delete:
// they stay for the next run, and the program may still close.
TEST_F(WendraControlExit, AWorkerThatDoesNotStopInTimeKeepsItsFiles) {
    class StuckWorker : public IWorker {
    public:
        void SetData(IApplicationDataForControl*) override {}
        void SetUpdateEvent(IEvent*) override {}
        void SetUnpackSpaceCheck(UnpackSpaceCheck) override {}
        void SetPlan(CWorkPlan plan) override { plan_ = std::move(plan); }
        const CWorkPlan& GetPlan() const override { return plan_; }
        const CVariantWork* GetWorkingVariant() const override { return nullptr; }
        bool BeganToUnpackInto(const std::string&) const override { return false; }
        int GetResultCode() const override { return 0; }
        bool Start() override { return true; }
        void Stop() override { stopAsked = true; }
        void Pause() override {}
        void Resume() override {}
        bool Join(std::uint32_t) override { return false; }
        void StopAndJoin() override { alive_ = false; }
        bool IsRunning() const override { return !stopAsked; }
        bool IsPaused() const override { return false; }
        bool IsAlive() const override { return alive_; }
        bool HasThread() const override { return alive_; }
        bool stopAsked = false;

    private:
        CWorkPlan plan_;
        bool alive_ = true;
    };
    auto stuck = std::make_unique<StuckWorker>();
    const StuckWorker& worker = *stuck;
    Load("", "en", std::move(stuck));
    Describe("", Online(7, "upd-7.enc", "released", "400"));
    LeaveFiles();
    Reach(State::Running, Step::Download);
    frontEnd_.answer = MessageBoxAnswer::Yes;

    EXPECT_TRUE(Control().QueryExit());
    EXPECT_TRUE(worker.stopAsked);
    EXPECT_EQ(frontEnd_.closeRequests, 1);
    EXPECT_TRUE(fs::exists(Temp()));
    EXPECT_TRUE(fs::exists(Archive()));
    EXPECT_EQ(Count("WARNING|the worker did not stop in time; its files are kept for the next run"), 1u);
}

// The worker may complete while the question is open: its finished installation is no
// incomplete download to clean up.
TEST_F(WendraControlExit, AnInstallationCompletedDuringTheQuestionStays) {
    class FinishingFrontEnd : public test::RecordingFrontEnd {
    public:
        CWendraData* data = nullptr;
        int ShowMessageBox(int type, const std::string& text, const std::string& caption) override {
            data->SetStep(Step::Done);
            data->SetState(State::Finished);
            return RecordingFrontEnd::ShowMessageBox(type, text, caption);
        }
    } finishing;
    finishing.data = &Data();
    finishing.answer = MessageBoxAnswer::Yes;
    view_.SetFrontEnd(&finishing);
    fs::create_directories(Folder());
    WriteFileBytes(Folder() / "complete.dat", "complete");
    Reach(State::Running, Step::Unpack);
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_EQ(finishing.boxes.size(), 1u);
    EXPECT_TRUE(fs::exists(Folder() / "complete.dat"));
    view_.SetFrontEnd(&frontEnd_);
}

}  // namespace
}  // namespace wendra
