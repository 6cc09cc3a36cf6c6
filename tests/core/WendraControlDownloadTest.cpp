// Starting, pausing, resuming and quitting a real worker: encrypted 7z archives made at test time
// and served by the local test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ControlFixture.h"
#include "core/WorkflowStates.h"
#include "pipeline/InstalledMarker.h"
#include "support/FaultServer.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Publication;
using test::Snapshot;
using test::TempDir;

const std::vector<std::string> kVariants = {"north", "south"};

// Hands every update event to a hook on the worker's thread, as a front end's queue would see it.
class HookedFrontEnd : public test::RecordingFrontEnd {
public:
    bool PostUpdate(int code) override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(hookMutex_);
            hook = hook_;
        }
        if (hook) hook();
        return RecordingFrontEnd::PostUpdate(code);
    }
    void SetHook(std::function<void()> hook) {
        const std::lock_guard lock(hookMutex_);
        hook_ = std::move(hook);
    }

private:
    std::mutex hookMutex_;
    std::function<void()> hook_;
};

class WendraControlDownload : public test::ControlFixture {
protected:
    static void SetUpTestSuite() {
        publishDir_ = new TempDir("wendra-control-publish");
        publications_ = new std::map<std::string, Publication>;
        (*publications_)["north"] = test::Publish(publishDir_->path(), "north", 240000, 5);
        (*publications_)["south"] = test::Publish(publishDir_->path(), "south", 90000, 17);
    }
    static void TearDownTestSuite() {
        delete publications_;
        delete publishDir_;
    }

    void SetUp() override {
        ControlFixture::SetUp();
        for (const std::string& name : kVariants) {
            server_.ServeFile("/" + name + ".enc", Pub(name).encrypted, [this](std::size_t) {
                test::FaultServer::FileBehaviour behaviour;
                behaviour.pacePerSlice = std::chrono::microseconds(paceUs_.load());
                return behaviour;
            });
        }
        LoadPublished();
    }

    static const Publication& Pub(const std::string& name) { return publications_->at(name); }

    // Both variants described with level 7 and selected, as the pages leave it before a start.
    void LoadPublished(const std::string& extra = "") {
        Load(R"(<property name="Download.Variants"><item value="north"/><item value="south"/></property>)" +
             extra);
        for (const std::string& name : kVariants) {
            const Publication& pub = Pub(name);
            Describe(name, "<update from=\"0\" to=\"7\" status=\"online\" uri=\"" +
                               server_.Url("/" + name + ".enc") + "\" size=\"" +
                               std::to_string(pub.encrypted.size()) + "\" md5=\"" + pub.md5 + "\" key=\"" +
                               pub.keyHex + "\" provided=\"2026-01-01\" released=\"released\" filename=\"" +
                               name + "-7.enc\"/>");
        }
        Data().SetSelectedVariants(kVariants);
        Data().SelectVariant("north");
        view_.SetFrontEnd(&hooked_);
    }

    fs::path Temp(const std::string& name) const { return dl_ / (name + "-7.enc.tmp"); }
    fs::path Archive(const std::string& name) const { return dl_ / (name + "-7.enc"); }
    fs::path Folder(const std::string& name) const { return dl_ / (name + "-7"); }

    std::uint64_t Downloaded() {
        // As the page shows it: the bytes of the variant the worker is at.
        std::string working;
        std::uint64_t bytes = 0;
        if (Data().GetWorkingVariant(working)) Data().GetVariantDownloadedSize(working, bytes);
        return bytes;
    }
    int CurrentStep() {
        int step = -1;
        Data().GetStep(step);
        return step;
    }
    bool WaitForEnd() {
        return WaitFor([&] { return !Control().GetWorker()->IsAlive(); }, 60s);
    }

    // Every variant's tree as published, its marker, and nothing else in the download folder.
    void ExpectInstalled() {
        for (const std::string& name : kVariants) {
            auto installed = Snapshot(Folder(name));
            EXPECT_EQ(installed.erase(CInstalledMarker::kFileName), 1u) << name;
            EXPECT_EQ(installed, Snapshot(Pub(name).tree)) << name;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dl_))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"north-7", "south-7"}));
    }

    // A start that takes the work up again and runs it to a complete installation.
    void StartAgainAndExpectInstalled() {
        ASSERT_TRUE(Control().StartDownload());
        EXPECT_EQ(Data().GetState(), State::Running);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Data().GetState(), State::Finished);
        EXPECT_TRUE(errors_.Reports().empty());
        ExpectInstalled();
    }

    static TempDir* publishDir_;
    static std::map<std::string, Publication>* publications_;

    std::atomic<long> paceUs_{0};
    test::FaultServer server_;
    HookedFrontEnd hooked_;
};

TempDir* WendraControlDownload::publishDir_ = nullptr;
std::map<std::string, Publication>* WendraControlDownload::publications_ = nullptr;

TEST_F(WendraControlDownload, ARunInstallsEveryVariantAndASecondStartStartsNoSecondWorker) {
    paceUs_ = 20000;
    ASSERT_TRUE(Control().StartDownload());
    EXPECT_EQ(Data().GetState(), State::Running);
    EXPECT_TRUE(Control().GetWorker()->IsAlive());
    EXPECT_FALSE(Control().StartDownload());
    EXPECT_EQ(Data().GetState(), State::Running);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Data().GetState(), State::Finished);
    EXPECT_EQ(CurrentStep(), Step::Done);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
    EXPECT_EQ(server_.RequestCount("/north.enc"), 1u);
    EXPECT_EQ(server_.RequestCount("/south.enc"), 1u);
    EXPECT_GT(hooked_.UpdateCount(), 0u);

    // Finished is final: starting again runs nothing.
    EXPECT_FALSE(Control().StartDownload());
    EXPECT_FALSE(Control().GetWorker()->HasThread() && Control().GetWorker()->IsAlive());
}

TEST_F(WendraControlDownload, StartWithoutADownloadFolderReports3018) {
    Data().SetDefaultDownloadFolder((dir_ / "missing").string());
    EXPECT_FALSE(Control().StartDownload());
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3018});
    EXPECT_EQ(Data().GetState(), State::Idle);
    EXPECT_FALSE(Control().GetWorker()->HasThread());
}

// At the download step a pause ends the worker; the partial file stays and the next start
// resumes from it.
TEST_F(WendraControlDownload, PauseAtDownloadStopsAndAStartResumesFromDisk) {
    paceUs_ = 100000;
    EXPECT_FALSE(Control().PauseDownload());  // nothing runs yet
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitFor([&] { return Downloaded() > 0; }));
    ASSERT_EQ(CurrentStep(), Step::Download);
    ASSERT_TRUE(Control().PauseDownload());
    EXPECT_EQ(Data().GetState(), State::Paused);
    EXPECT_FALSE(Control().GetWorker()->IsAlive());
    EXPECT_FALSE(Control().PauseDownload());  // no worker left to pause
    const std::uint64_t kept = fs::file_size(Temp("north"));
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, Pub("north").encrypted.size());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fs::file_size(Temp("north")), kept);

    paceUs_ = 0;
    const std::size_t before = server_.Requests().size();
    StartAgainAndExpectInstalled();
    // north's body came on from the bytes on disk (the size probe without a range takes no body).
    const auto requests = server_.Requests();
    std::size_t bodies = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
        if (requests[i].target != "/north.enc" || !requests[i].HasHeader("range")) continue;
        ++bodies;
        EXPECT_TRUE(requests[i].Header("range").starts_with("bytes=" + std::to_string(kept) + "-"))
            << requests[i].Header("range");
    }
    EXPECT_GE(bodies, 1u);
}

// A download that winds down more slowly than a pause waits for is waited for once more by the
// next start, which then goes on from disk instead of refusing.
TEST_F(WendraControlDownload, AStartAfterASlowPauseWaitsForTheWorkerAndGoesOn) {
    paceUs_ = 100000;
    std::atomic<bool> slowed{false};
    hooked_.SetHook([&] {
        if (!Control().GetWorker()->IsRunning() && !slowed.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(CWendraControl::kWorkerWaitMs + 500));
    });
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitFor([&] { return Downloaded() > 0; }));
    ASSERT_TRUE(Control().PauseDownload());
    EXPECT_TRUE(Control().GetWorker()->IsAlive());  // still winding down
    EXPECT_EQ(Data().GetState(), State::Paused);

    hooked_.SetHook(nullptr);
    paceUs_ = 0;
    StartAgainAndExpectInstalled();
}

// In the other steps the worker holds still at its next progress point and goes on from there.
class WendraControlHold : public WendraControlDownload, public ::testing::WithParamInterface<int> {};

TEST_P(WendraControlHold, PauseIsCooperativeAndAStartGoesOn) {
    const int holdStep = GetParam();
    std::atomic<bool> paused{false};
    hooked_.SetHook([&] {
        if (CurrentStep() == holdStep && !paused.exchange(true)) {
            EXPECT_TRUE(Control().PauseDownload());
        }
    });
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitFor([&] { return paused.load(); }));
    hooked_.SetHook(nullptr);
    EXPECT_EQ(Data().GetState(), State::Paused);

    auto observe = [&] {
        std::uint64_t extracted = 0;
        Data().GetExtractCompleted(extracted);
        return std::vector<std::uint64_t>{fs::exists(Temp("north")), fs::exists(Archive("north")),
                                          fs::exists(Archive("north")) ? fs::file_size(Archive("north")) : 0,
                                          extracted, Snapshot(Folder("north")).size()};
    };
    std::this_thread::sleep_for(100ms);
    const auto before = observe();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(observe(), before);
    EXPECT_TRUE(Control().GetWorker()->IsAlive());
    EXPECT_TRUE(Control().GetWorker()->IsPaused());
    EXPECT_EQ(CurrentStep(), holdStep);

    ASSERT_TRUE(Control().StartDownload());
    EXPECT_FALSE(Control().GetWorker()->IsPaused());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Data().GetState(), State::Finished);
    EXPECT_TRUE(errors_.Reports().empty());
    ExpectInstalled();
    EXPECT_EQ(server_.RequestCount("/north.enc"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, WendraControlHold,
                         ::testing::Values(Step::Decrypt, Step::Verify, Step::Unpack),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == Step::Decrypt  ? std::string("Decrypt")
                                    : info.param == Step::Verify ? std::string("Verify")
                                                                 : std::string("Unpack");
                         });

// Quitting with a live worker: it is stopped, then the rules of its state and step apply, and the
// next run completes from what stayed.
TEST_F(WendraControlDownload, QuitWhilePausedInUnpackDeletesTheHalfFolderOnly) {
    std::atomic<bool> paused{false};
    hooked_.SetHook([&] {
        if (CurrentStep() == Step::Unpack && !paused.exchange(true)) Control().PauseDownload();
    });
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitFor([&] { return paused.load(); }));
    hooked_.SetHook(nullptr);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Folder("north")); }));
    hooked_.answer = MessageBoxAnswer::Yes;
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_FALSE(Control().GetWorker()->IsAlive());
    EXPECT_FALSE(fs::exists(Folder("north")));
    EXPECT_TRUE(fs::exists(Archive("north")));
    EXPECT_TRUE(fs::exists(Archive("south")));
    EXPECT_TRUE(errors_.Reports().empty());

    // A new program start finishes the job without fetching anything.
    const std::size_t requests = server_.RequestCount();
    LoadPublished();
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Data().GetState(), State::Finished);
    ExpectInstalled();
    EXPECT_EQ(server_.RequestCount(), requests);
}

TEST_F(WendraControlDownload, QuitWhileDownloadingDeletesThePartialFile) {
    paceUs_ = 100000;
    ASSERT_TRUE(Control().StartDownload());
    ASSERT_TRUE(WaitFor([&] { return Downloaded() > 0; }));
    hooked_.answer = MessageBoxAnswer::Yes;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Control().QueryExit());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(Control().GetWorker()->IsAlive());
    EXPECT_FALSE(fs::exists(Temp("north")));
    EXPECT_TRUE(errors_.Reports().empty());
}

// A page that went back and selected another variant before the quit: the clean-up takes the
// files of the variant the worker was at, not those of the page's variant.
TEST_F(WendraControlDownload, QuitAfterAPageSelectedAnotherVariantCleansUpTheWorkersOne) {
    for (const bool inUnpack : {true, false}) {
        SCOPED_TRACE(inUnpack ? "paused in unpack" : "downloading");
        fs::remove_all(dl_);
        fs::create_directories(dl_);
        LoadPublished();
        paceUs_ = inUnpack ? 0 : 100000;
        std::atomic<bool> paused{false};
        hooked_.SetHook([&] {
            if (inUnpack && CurrentStep() == Step::Unpack && !paused.exchange(true))
                Control().PauseDownload();
        });
        ASSERT_TRUE(Control().StartDownload());
        if (inUnpack) {
            ASSERT_TRUE(WaitFor([&] { return paused.load(); }));
            ASSERT_TRUE(WaitFor([&] { return fs::exists(Folder("north")); }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return Downloaded() > 0; }));
        }
        hooked_.SetHook(nullptr);
        Data().SelectVariant("south");
        hooked_.answer = MessageBoxAnswer::Yes;
        EXPECT_TRUE(Control().QueryExit());
        EXPECT_FALSE(Control().GetWorker()->IsAlive());
        EXPECT_FALSE(fs::exists(Folder("north")));
        EXPECT_FALSE(fs::exists(Temp("north")));
        EXPECT_EQ(fs::exists(Archive("north")), inUnpack);  // the archive goes only with a running worker
        EXPECT_EQ(fs::exists(Archive("south")), inUnpack);
        EXPECT_TRUE(errors_.Reports().empty());
    }
}

}  // namespace
}  // namespace wendra
