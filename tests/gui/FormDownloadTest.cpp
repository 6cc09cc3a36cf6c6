// The download page offscreen, on the real data and view with a test configuration and the program's
// own language document; the controller is scripted (no servers, no worker), except for the folder
// check, which is the real controller's.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NotificationHandler.h"
#include "core/DataFixture.h"
#include "core/WendraControl.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/ErrorWords.h"
#include "frontend/FailureReports.h"
#include "gui/FormDownload.h"
#include "gui/MyProgressCtrl.h"
#include "gui/ScriptedControl.h"
#include "gui/VisualOrder.h"
#include "pipeline/WorkerTestKit.h"
#include "support/LanguageDocument.h"

namespace wendra::gui {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::Online;

// Two variants with the Back button configured visible, so the page shows Back, the second bar and
// the variant name.
const char* const kTwoVariants = R"(
  <property name="Application.Name" value="ORVA Download"/>
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>
  <property name="GUI.Pages.Download.Buttons.Back.Visible" value="true"/>)";

// One variant, with Back configured visible; BackButtonRules expects it hidden all the same.
const char* const kOneVariant = R"(
  <property name="Application.Name" value="ORVA Download"/>
  <property name="GUI.Pages.Download.Buttons.Back.Visible" value="true"/>)";

// Runs the window thread's events until `done` or a few seconds have gone by.
bool ProcessUntil(const std::function<bool()>& done) {
    // The wait is capped at 10 seconds. Each pass runs events for at most 10 ms and then sleeps 1
    // ms, so results posted back from other threads get delivered.
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

class FormDownloadTest : public test::DataFixture {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_);
        // The global handler passes notifications to the view's collector; this is how Notify
        // lines reach the page's status text.
        theNotificationHandler.AddTarget(&view_.GetNotificationCollector());
    }
    void TearDown() override {
        // The page goes before the collector is removed, since it was built on view_.
        page_.reset();
        theNotificationHandler.RemoveTarget(&view_.GetNotificationCollector());
    }

    // Data with the configuration, offers for both variants (north 3.5 MB, south 7 MB), the
    // download folder, and the page on it, shown once as the main frame shows it.
    void Open(const char* configuration, std::vector<std::string> selection = {"north", "south"},
              const std::string& language = "de") {
        // Each call replaces the page and loads the configuration anew, so looping cases start
        // from fresh data in the Idle state.
        page_.reset();
        Load(configuration);
        Data().SetLanguage(language);
        Data().SetDefaultDownloadFolder(folder_.string());
        Data().SelectVariant("north");
        // Both variants get offers for update 5, north with 3,500,000 bytes and south with
        // 7,000,000. The 10.5 MB total shown later is their sum.
        ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "n.7z", "released", "3500000"))));
        Data().SelectVariant("south");
        ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "s.7z", "released", "7000000"))));
        // A single-variant selection is not stored; that variant is only made the current one.
        if (selection.size() > 1) Data().SetSelectedVariants(selection);
        Data().SelectVariant(selection.front());

        // There are two controllers. The data points to the real one, whose folder check refuses
        // missing folders, while the view, and so the page, calls the scripted one, which records
        // each call.
        control_ = std::make_unique<test::ScriptedControl>(Data());
        realControl_.SetData(&Data());
        realControl_.SetView(&view_);
        Data().SetControl(&realControl_);
        view_.SetData(&Data());
        view_.SetControl(control_.get());

        page_ = std::make_unique<CFormDownload>(&view_);
        page_->resize(580, 395);
        // The page's clock reads start_ + elapsed_, so tests move time by setting elapsed_ rather
        // than by waiting.
        page_->SetClock([this] { return start_ + elapsed_; });
        ASSERT_TRUE(page_->OnFirstShow());
    }
    void Show() {
        // OnShow starts the preparation. Show waits until the scripted control is asked
        // HasDownload, which comes after PrepareSelectedVariants, and only then refreshes.
        ASSERT_TRUE(page_->OnShow());
        ASSERT_TRUE(ProcessUntil([this] { return Called("HasDownload"); }));
        page_->Refresh();
    }
    bool Called(const std::string& call) const {
        const std::vector<std::string> calls = control_->Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Moves the data into `state` along the allowed transitions.
    void Reach(int state) {
        // Every state other than Idle is reached through Running: Paused takes Idle, then Running,
        // then Paused, and each step must be accepted.
        if (state == State::Idle) return;
        ASSERT_TRUE(Data().SetState(State::Running));
        if (state != State::Running) {
            ASSERT_TRUE(Data().SetState(state));
        }
    }
    static std::string Str(const QString& text) { return text.toStdString(); }
    std::string Status() const { return Str(page_->StatusLabel()->text()); }

    test::TempDir scratch_{"wendra-gui-download"};
    std::filesystem::path folder_ = scratch_ / "downloads";
    CWendraView view_;
    CWendraControl realControl_;
    std::unique_ptr<test::ScriptedControl> control_;
    std::unique_ptr<CFormDownload> page_;
    // It is fixed when the fixture is built, so the page's clock moves only when elapsed_ does.
    const CFormDownload::Clock::time_point start_ = CFormDownload::Clock::now();
    std::chrono::seconds elapsed_{0};
};

TEST_F(FormDownloadTest, ButtonsFollowTheState) {
    const struct {
        int state;
        int step;
        const char* main;
        const char* exit;
        bool mainOn, backOn, folderOn;
    } cases[] = {
        {State::Idle, Step::SelectFolder, "Download", "Programm beenden", true, true, true},
        {State::Running, Step::Download, "Unterbrechen", "Abbrechen", true, false, false},
        {State::Paused, Step::Download, "Fortsetzen", "Abbrechen", true, true, false},
        // A pause after the download keeps the user on the page.
        {State::Paused, Step::Unpack, "Fortsetzen", "Abbrechen", true, false, false},
        {State::Finished, Step::Done, "Ordner öffnen", "Programm beenden", true, false, false},
        {State::Failed, Step::Faulted, "Download", "Abbrechen", true, false, true},
    };
    for (const auto& c : cases) {
        Open(kTwoVariants);  // a fresh data object starts Idle
        Show();
        // Back must be shown, or its enabled state would be meaningless.
        ASSERT_FALSE(page_->BackButton()->isHidden());
        Reach(c.state);
        Data().SetStep(c.step);
        page_->Refresh();
        const std::string where = "state " + std::to_string(c.state) + " step " + std::to_string(c.step);
        EXPECT_EQ(Str(page_->MainButton()->text()), c.main) << where;
        EXPECT_EQ(Str(page_->BackButton()->text()), "Zurück") << where;
        EXPECT_EQ(Str(page_->ExitButton()->text()), c.exit) << where;
        EXPECT_EQ(page_->MainButton()->isEnabled(), c.mainOn) << where;
        EXPECT_EQ(page_->BackButton()->isEnabled(), c.backOn) << where;
        EXPECT_EQ(page_->FolderEdit()->isEnabled(), c.folderOn) << where;
        EXPECT_EQ(page_->ChooseFolderButton()->isEnabled(), c.folderOn) << where;
        EXPECT_EQ(page_->FolderEdit()->text(), QString::fromStdString(folder_.string())) << where;
        // What a screen reader says is what the button shows.
        EXPECT_EQ(page_->MainButton()->accessibleName(), page_->MainButton()->text()) << where;
    }
}

TEST_F(FormDownloadTest, NothingToDownloadSaysSoAndKeepsTheMainButtonOff) {
    Open(kTwoVariants);
    // With hasDownload false, Show moves the data to Finished. The main button stays off even
    // after another Refresh, while the Finished row of ButtonsFollowTheState has it on.
    control_->hasDownload = false;
    Show();
    EXPECT_EQ(Data().GetState(), State::Finished);
    EXPECT_EQ(Status(), "Kein Download verfügbar");
    EXPECT_FALSE(page_->MainButton()->isEnabled());
    page_->Refresh();
    EXPECT_FALSE(page_->MainButton()->isEnabled());
}

TEST_F(FormDownloadTest, PreparesTheVariantsOffTheWindowThread) {
    Open(kTwoVariants);
    EXPECT_EQ(Status(), "Bereit");
    // The scripted slow calls now block until Release. OnShow is called directly, because Show
    // would wait for HasDownload.
    control_->HoldSlowCalls();
    ASSERT_TRUE(page_->OnShow());
    // The page answered while the preparation still runs; the window goes on and lets nothing
    // else reach the controller meanwhile.
    ASSERT_TRUE(ProcessUntil([this] { return Called("PrepareSelectedVariants"); }));
    EXPECT_TRUE(page_->IsBusy());
    // PrepareThread records where the preparation ran, which must not be the window thread.
    EXPECT_NE(control_->PrepareThread(), std::this_thread::get_id());
    EXPECT_FALSE(page_->MainButton()->isEnabled());
    EXPECT_FALSE(page_->ExitButton()->isEnabled());
    // HasDownload waits behind the held preparation, so no second controller call starts
    // meanwhile.
    EXPECT_FALSE(Called("HasDownload"));
    control_->Release();
    ASSERT_TRUE(ProcessUntil([this] { return Called("HasDownload"); }));
    EXPECT_FALSE(page_->IsBusy());
    EXPECT_TRUE(page_->MainButton()->isEnabled());
    EXPECT_EQ(Status(), "Installation mit Updatestand 5 verfügbar.");
}

TEST_F(FormDownloadTest, BackButtonRules) {
    const struct {
        const char* configuration;
        std::vector<std::string> selection;
        bool shown;
    } cases[] = {
        {kTwoVariants, {"north", "south"}, true},
        // Not configured: never shown.
        {R"(<property name="Download.Variants"><item value="north"/><item value="south"/></property>)",
         {"north", "south"},
         false},
        // One variant: there is no page to go back to.
        {kOneVariant, {"north"}, false},
    };
    for (const auto& c : cases) {
        Open(c.configuration, c.selection);
        Show();
        EXPECT_EQ(!page_->BackButton()->isHidden(), c.shown) << c.configuration;
    }

    Open(kTwoVariants);
    Show();
    // Without a main frame listening the button reports it.
    test::RecordedErrors errors;
    QTest::mouseClick(page_->BackButton(), Qt::LeftButton);
    EXPECT_EQ(errors.Codes(), std::vector<int>{2001});
    QSignalSpy spy(page_.get(), &CFormPage::SwitchPageRequested);
    // Once the spy listens to SwitchPageRequested, the click emits it with true and adds no
    // further 2001.
    QTest::mouseClick(page_->BackButton(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
    EXPECT_EQ(errors.Codes(), std::vector<int>{2001});
}

TEST_F(FormDownloadTest, ChosenFolderMustExistAndCountsOnlyWhenTheDownloadStarts) {
    Open(kTwoVariants);
    Show();
    const std::filesystem::path other = scratch_ / "elsewhere";
    std::filesystem::create_directories(other);
    const struct {
        QString answer;
        QString shown;
    } cases[] = {
        {QString::fromStdString(other.string()), QString::fromStdString(other.string())},
        {QString(), QString::fromStdString(other.string())},  // cancelled
        {QString::fromStdString((scratch_ / "missing").string()), QString::fromStdString(other.string())},
    };
    QString offered;
    for (const auto& c : cases) {
        // The dialog is replaced by a lambda that records the folder it would open on and returns
        // the case's answer.
        page_->SetFolderChooser([&](QWidget*, const QString&, const QString& start) {
            offered = start;
            return c.answer;
        });
        QTest::mouseClick(page_->ChooseFolderButton(), Qt::LeftButton);
        EXPECT_EQ(page_->FolderEdit()->text(), c.shown);
        // A refresh meanwhile (a notification, the timer) keeps the user's choice.
        page_->UpdateControls();
        EXPECT_EQ(page_->FolderEdit()->text(), c.shown);
    }
    // The dialog opens on the field's folder.
    EXPECT_EQ(offered, QString::fromStdString(other.string()));
    std::string folder;
    Data().GetDownloadFolder(folder);
    // A choice in the dialog only changes the field; the data keeps the default folder until a
    // download starts.
    EXPECT_EQ(folder, folder_.string());

    // A folder typed that does not exist is refused by the controller's check: nothing starts.
    page_->FolderEdit()->setText(QString::fromStdString((scratch_ / "missing").string()));
    // The real controller's check refuses the missing folder. Nothing starts, the state stays
    // Idle, no timer runs, and the field falls back to the data's folder.
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    EXPECT_FALSE(Called("StartDownload"));
    EXPECT_EQ(Data().GetState(), State::Idle);
    EXPECT_FALSE(page_->IsRefreshTimerActive());
    EXPECT_EQ(page_->FolderEdit()->text(), QString::fromStdString(folder_.string()));

    page_->FolderEdit()->setText(QString::fromStdString(other.string()));
    page_->UpdateControls();
    // A typed folder that exists is taken: StartDownload is called and the data's download folder
    // becomes that folder.
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    EXPECT_TRUE(Called("StartDownload"));
    Data().GetDownloadFolder(folder);
    EXPECT_EQ(folder, other.string());
}

TEST_F(FormDownloadTest, MainButtonStartsPausesResumesAndOpensTheFolder) {
    Open(kTwoVariants);
    Show();
    // Calls are cleared so that only this click's StartDownload is compared.
    control_->ClearCalls();
    Data().SetStep(Step::Download);
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    EXPECT_EQ(control_->Calls(), std::vector<std::string>{"StartDownload"});
    EXPECT_EQ(Data().GetState(), State::Running);
    EXPECT_TRUE(page_->IsRefreshTimerActive());
    EXPECT_EQ(Status(), "Download der Installation mit Update 5 gestartet.");
    EXPECT_EQ(Str(page_->MainButton()->text()), "Unterbrechen");

    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    EXPECT_EQ(Data().GetState(), State::Paused);
    EXPECT_FALSE(page_->IsRefreshTimerActive());
    EXPECT_EQ(Status(), "Download der Installation mit Update 5 unterbrochen");

    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    EXPECT_EQ(Data().GetState(), State::Running);
    EXPECT_TRUE(page_->IsRefreshTimerActive());
    EXPECT_EQ(Status(), "Download der Installation mit Update 5 gestartet.");

    // The worker reaches the end: the next refresh stops the timer.
    ASSERT_TRUE(Data().SetState(State::Finished));
    Data().SetStep(Step::Done);
    ASSERT_TRUE(ProcessUntil([this] { return !page_->IsRefreshTimerActive(); }));
    EXPECT_EQ(Str(page_->MainButton()->text()), "Ordner öffnen");
    EXPECT_EQ(page_->StepBar()->value(), 100);

    // The file manager may be slow to start: the window does not wait for it.
    control_->ClearCalls();
    // OpenInstallFolder is held, so the page stays busy with the main button off until Release,
    // and exactly one call is made.
    control_->HoldSlowCalls();
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([this] { return Called("OpenInstallFolder"); }));
    EXPECT_TRUE(page_->IsBusy());
    EXPECT_FALSE(page_->MainButton()->isEnabled());
    control_->Release();
    ASSERT_TRUE(ProcessUntil([this] { return !page_->IsBusy() && page_->MainButton()->isEnabled(); }));
    EXPECT_EQ(control_->Calls(), std::vector<std::string>{"OpenInstallFolder"});
}

// A download that failed on the way is tried again after a growing pause, announced in the status
// text under the failure's words, as the console does; a failure that another attempt would meet
// again is said in words and left to the user, and so is the last of the tries.
TEST_F(FormDownloadTest, ATransientFailureIsTriedAgainAfterAnAnnouncedPause) {
    Open(kTwoVariants);
    Show();
    frontend::CFailureReports reports;
    page_->SetFailureReports(&reports);
    std::vector<std::chrono::seconds> pauses;
    // Each announced pause is recorded and the real wait is 100 ms, so five retries fit well
    // within ProcessUntil's 10 seconds.
    page_->SetRetryWait([&pauses](std::chrono::seconds pause) {
        pauses.push_back(pause);
        return 100ms;
    });
    std::string uri;
    ASSERT_TRUE(Data().GetOfferedUri(uri));
    // The host and port of the offered address appear both in the failure detail and in the words
    // the status shows.
    const std::string host = frontend::CErrorWords::HostAndPort(uri);
    Data().SetStep(Step::Download);
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    ASSERT_EQ(Data().GetState(), State::Running);

    // As the worker fails: the report, its line, the failed state and the update.
    const auto fail = [&](const std::string& detail) {
        control_->ClearCalls();
        const std::string line = "An error has occurred! (3100) [\"" + detail + "\"]";
        reports.Add(3100, detail, line);
        theNotificationHandler.Notify(line, LogLevel::Error);
        Data().SetStep(Step::Faulted);
        ASSERT_TRUE(Data().SetState(State::Failed));
        page_->Refresh();
    };
    const std::string refused = "223 \"{7} Failed to connect to " + host + ": Connection refused\"";
    const std::string refusedWords =
        "cannot connect to " + host + ": Failed to connect to " + host + ": Connection refused (3100)";
    // The pause doubles from 2 s and is capped at 30 s. Attempt 4 gives 2 << 3 = 16 s, and attempt
    // 5 gives 2 << 4 = 32, shown as 30.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fail(refused);
        ASSERT_TRUE(page_->IsRetryPending()) << attempt;
        EXPECT_EQ(Status(), refusedWords + "\nretrying in " +
                                std::to_string(std::min(2 << (attempt - 1), 30)) + " s, " +
                                std::to_string(attempt) + " of 5");
        // The restart waits for the pause: StartDownload comes only from the event loop
        // afterwards.
        EXPECT_FALSE(Called("StartDownload"));
        ASSERT_TRUE(ProcessUntil([this] { return Called("StartDownload"); })) << attempt;
        EXPECT_EQ(Data().GetState(), State::Running);
        EXPECT_TRUE(page_->IsRefreshTimerActive());
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s}));

    // The tries are used up: the failure stays, in words.
    fail(refused);
    EXPECT_FALSE(page_->IsRetryPending());
    EXPECT_EQ(Status(), refusedWords);

    // The user's own start counts afresh; a file the server does not have is not asked for again.
    QTest::mouseClick(page_->MainButton(), Qt::LeftButton);
    ASSERT_EQ(Data().GetState(), State::Running);
    fail("404");
    EXPECT_FALSE(page_->IsRetryPending());
    EXPECT_EQ(Status(), host + " does not have the file (HTTP 404) (3100)");
    // A 404 is not retried: no StartDownload turns up within 300 ms, three times the 100 ms wait.
    QTest::qWait(300);
    EXPECT_FALSE(Called("StartDownload"));
    fail(refused);
    EXPECT_TRUE(page_->IsRetryPending());
    // The next refused connection counts from the first try again, so its pause is 2 s.
    EXPECT_EQ(pauses.back(), 2s);
}

TEST_F(FormDownloadTest, ExitGoesToTheController) {
    Open(kTwoVariants);
    Show();
    QTest::mouseClick(page_->ExitButton(), Qt::LeftButton);
    EXPECT_TRUE(Called("Exit"));
}

TEST_F(FormDownloadTest, MarqueeWhileDecryptingAndVerifyingWithOneClock) {
    Open(kTwoVariants);
    Show();
    // North has 1.5 of 3.5 MB downloaded, and the extraction stands at 25 percent of 2 MB.
    Reach(State::Running);
    Data().SetWorkingVariant("north");
    Data().SetVariantDownloadedSize("north", 1'500'000);
    Data().SetExtractTotal(2'000'000);
    Data().SetExtractCompleted(500'000);
    Data().SetExtractPercent(25);
    const struct {
        int step;
        std::chrono::seconds at;
        bool marquee;
        int value;
        const char* time;
    } cases[] = {
        {Step::Download, 0s, false, 42, ""},
        {Step::Decrypt, 10s, true, 0, "Zeit 00:00:00"},
        {Step::Decrypt, 12s, true, 0, "Zeit 00:00:02"},
        // The clock runs on from decrypting into verifying ...
        {Step::Verify, 15s, true, 0, "Zeit 00:00:05"},
        // ... and starts again for unpacking, which has its own measure.
        {Step::Unpack, 17s, false, 25, "Zeit 00:00:00"},
        {Step::Unpack, 80s, false, 25, "Zeit 00:01:03"},
    };
    for (const auto& c : cases) {
        Data().SetStep(c.step);
        elapsed_ = c.at;
        page_->UpdateControls();
        const std::string where = "step " + std::to_string(c.step) + " at " + std::to_string(c.at.count());
        EXPECT_EQ(page_->StepBar()->IsMarquee(), c.marquee) << where;
        EXPECT_EQ(page_->StepBar()->maximum(), c.marquee ? CMyProgressCtrl::kMarqueeSteps : 100) << where;
        EXPECT_EQ(page_->StepBar()->value(), c.value) << where;
        EXPECT_EQ(Str(page_->TimeLabel()->text()), c.time) << where;
    }
    // After the loop the size label shows the extraction's figures, 500 KB of 2 MB, not the
    // download's.
    EXPECT_EQ(Str(page_->SizeLabel()->text()), "Größe 500 KB / 2 MB");
    EXPECT_EQ(Str(page_->StepLabel()->text()), "Entpacken");
    EXPECT_EQ(page_->StepBar()->accessibleName(), QString("Entpacken"));
}

TEST_F(FormDownloadTest, DownloadFiguresAndTheSecondBar) {
    Open(kTwoVariants);
    Show();
    Reach(State::Running);
    Data().SetStep(Step::Download);
    Data().SetWorkingVariant("north");
    Data().SetVariantDownloadedSize("north", 1'500'000);
    // The speed of 1,500,000 bytes/s times 8 gives 12 MBit/s. 3725 s is 1 h 2 min 5 s.
    Data().SetSpeed(1'500'000);
    Data().SetRemainingSeconds(3725);
    page_->UpdateControls();
    EXPECT_EQ(Str(page_->SizeLabel()->text()), "Größe 1.5 MB / 3.5 MB");
    EXPECT_EQ(Str(page_->SpeedLabel()->text()), "Geschwindigkeit 12 MBit/s");
    EXPECT_EQ(Str(page_->TimeLabel()->text()), "Verbleibende Zeit 01:02:05");
    EXPECT_EQ(page_->StepBar()->value(), 42);
    EXPECT_FALSE(page_->TotalBar()->isHidden());
    // The second bar shows 1.5 of 10.5 MB for both variants together: 14.28 percent, truncated to
    // 14.
    EXPECT_EQ(page_->TotalBar()->value(), 14);
    EXPECT_EQ(Str(page_->TotalLabel()->text()), "Gesamtgröße 1.5 MB / 10.5 MB");
    EXPECT_FALSE(page_->VariantLabel()->text().isEmpty());

    // A fault ends the figures; the message is the last status line.
    theNotificationHandler.Notify("Die Datei ist beschädigt.", LogLevel::Error);
    ASSERT_TRUE(Data().SetState(State::Failed));
    Data().SetStep(Step::Faulted);
    page_->UpdateControls();
    EXPECT_EQ(Str(page_->SizeLabel()->text()), "");
    EXPECT_EQ(Str(page_->SpeedLabel()->text()), "");
    EXPECT_EQ(Str(page_->TimeLabel()->text()), "");
    EXPECT_TRUE(page_->TotalBar()->isHidden());
    EXPECT_EQ(Status(), "Die Datei ist beschädigt.");
    EXPECT_EQ(Str(page_->MainButton()->text()), "Download");
}

// On a mirrored page the caption stands at the right and the figures read left to right after it:
// "2.11 MB / 6.33 MB" must not come out as "MB / 6.33 MB 2.11".
TEST_F(FormDownloadTest, FiguresReadLeftToRightOnAMirroredPage) {
    Open(kTwoVariants, {"north", "south"}, "IR");
    // The IR language is laid out right to left, and each label's text is checked as the line
    // would be drawn in its font.
    page_->setLayoutDirection(Qt::RightToLeft);
    Show();
    Reach(State::Running);
    Data().SetStep(Step::Download);
    Data().SetWorkingVariant("north");
    Data().SetVariantDownloadedSize("north", 1'500'000);
    Data().SetSpeed(1'500'000);
    page_->UpdateControls();
    for (QLabel* label : {page_->SizeLabel(), page_->TotalLabel(), page_->SpeedLabel()})
        EXPECT_TRUE(test::FiguresReadLeftToRightInMirroredLine(label->text(), label->font()))
            << Str(label->text());
}

TEST_F(FormDownloadTest, OneVariantShowsNeitherSecondBarNorVariantName) {
    Open(kOneVariant, {"north"});
    Show();
    Data().SetStep(Step::Download);
    page_->UpdateControls();
    // With one variant only the step bar and its figures remain.
    EXPECT_TRUE(page_->TotalBar()->isHidden());
    EXPECT_TRUE(page_->TotalLabel()->isHidden());
    EXPECT_EQ(Str(page_->VariantLabel()->text()), "");
    // Nothing downloaded of a known total: the total alone, the bar at 0.
    EXPECT_EQ(Str(page_->SizeLabel()->text()), "Größe 3.5 MB");
    EXPECT_EQ(page_->StepBar()->value(), 0);
}

TEST_F(FormDownloadTest, TitleNamesTheEnvironmentAndTheUpdate) {
    const struct {
        const char* environment;
        const char* title;
    } cases[] = {
        {"", "ORVA Download - Update 5"},
        {"prod", "ORVA Download - Update 5"},
        {"QA", "ORVA Download QA - Update 5"},
    };
    for (const auto& c : cases) {
        std::string configuration = kTwoVariants;
        // The Environment property is added only for a non-empty word, so the first case has none
        // at all.
        if (*c.environment != '\0')
            configuration += std::string("<property name=\"Environment\" value=\"") + c.environment + "\"/>";
        Open(configuration.c_str());
        std::string title;
        // GetTitle answers after Open alone, without Show. The environment word is left out when
        // it is empty or prod.
        ASSERT_TRUE(page_->GetTitle(title));
        EXPECT_EQ(title, c.title) << c.environment;
    }
}

TEST_F(FormDownloadTest, ControlsCarryTheirNames) {
    Open(kTwoVariants);
    Show();
    EXPECT_EQ(page_->FolderEdit()->accessibleName(), QString());  // named by its label, the buddy
    EXPECT_EQ(page_->ChooseFolderButton()->accessibleName(), QString("Verzeichnis wählen"));
    EXPECT_FALSE(page_->ChooseFolderButton()->icon().isNull());
    EXPECT_EQ(page_->TotalBar()->accessibleName(), QString("Gesamtgröße"));
    EXPECT_FALSE(page_->StepBar()->accessibleName().isEmpty());
    const QList<QLabel*> labels = page_->findChildren<QLabel*>();
    // The folder field is named through a label that has it as buddy and shows the German caption.
    const bool buddied = std::any_of(labels.begin(), labels.end(), [this](QLabel* label) {
        return label->buddy() == page_->FolderEdit() &&
               label->text() == QString("Verzeichnis für den Download");
    });
    EXPECT_TRUE(buddied);
}

// Every language's texts fit: buttons grow, rows wrap, the page keeps within the window's size.
TEST_F(FormDownloadTest, NoTextIsCutInAnyLanguage) {
    const std::vector<std::string> languages = test::AllLanguageCodes();
    // 29 languages, as many as the language document lists.
    ASSERT_EQ(languages.size(), 29u);

    for (const std::string& code : languages) {
        std::string lower;
        for (const char c : code)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Open is given the lower-case code, as the other tests pass "de".
        Open(kTwoVariants, {"north", "south"}, lower);
        // Only IR is laid out right to left.
        page_->setLayoutDirection(code == "IR" ? Qt::RightToLeft : Qt::LeftToRight);
        // Laid out as on screen, without a platform window.
        page_->setAttribute(Qt::WA_DontShowOnScreen);
        page_->show();
        Show();
        Data().SetWorkingVariant("south");
        Data().SetVariantDownloadedSize("south", 2'800'000);
        Data().SetSpeed(1'500'000);
        Data().SetRemainingSeconds(3725);
        for (const int state :
             {State::Idle, State::Running, State::Paused, State::Running, State::Finished}) {
            if (state != State::Idle) {
                ASSERT_TRUE(Data().SetState(state));
            }
            Data().SetStep(state == State::Finished ? Step::Done : Step::Download);
            page_->Refresh();
            page_->layout()->activate();
            const std::string where = code + " state " + std::to_string(state);
            // 580 by 395 is the size that Open gives the page.
            EXPECT_LE(page_->minimumSizeHint().width(), 580) << where;
            EXPECT_LE(page_->minimumSizeHint().height(), 395) << where;
            for (QAbstractButton* button : page_->findChildren<QAbstractButton*>()) {
                // Hidden widgets are skipped, and so are wrapping or empty labels: a wrapping
                // label may be narrower than its one-line hint.
                if (!button->isVisible()) continue;
                EXPECT_GE(button->width(), button->sizeHint().width()) << where << " " << Str(button->text());
            }
            for (QLabel* label : page_->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
                EXPECT_GE(label->width(), label->sizeHint().width()) << where << " " << Str(label->text());
            }
        }
        page_->hide();
    }
}

}  // namespace
}  // namespace wendra::gui
