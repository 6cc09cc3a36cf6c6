#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>

#include "app/WendraErrorHandler.h"
#include "base/ErrorHandlerSlot.h"
#include "core/IApplicationViewForControl.h"
#include "core/LoginResult.h"
#include "frontend/ErrorContextReader.h"
#include "gui/GuiTestKit.h"
#include "support/LoopbackPort.h"

namespace wendra::gui {
namespace {

using B = QMessageBox;

class QtViewFrontEnd : public test::WindowFixture {
protected:
    void SetUp() override {
        Wire(R"(<property name="Application.Name" value="ORVA Download"/>)");
        frontEnd_.SetMainWindow(&window_);
        window_.show();
    }
    QWidget window_;
};

// Each box type shows its buttons; each button answers its own id; the icon follows the type.
TEST_F(QtViewFrontEnd, BoxTypesShowTheirButtonsIconsAndAnswers) {
    using T = int;
    const struct {
        T type;
        std::vector<B::StandardButton> buttons;
        B::StandardButton press;
        int answer;
        B::Icon icon;
        B::StandardButton defaultButton;
    } cases[] = {
        {MessageBoxType::Ok | MessageBoxType::IconError,
         {B::Ok},
         B::Ok,
         MessageBoxAnswer::Ok,
         B::Critical,
         B::Ok},
        {MessageBoxType::Ok | MessageBoxType::IconExclamation,
         {B::Ok},
         B::Ok,
         MessageBoxAnswer::Ok,
         B::Warning,
         B::Ok},
        {MessageBoxType::OkCancel, {B::Ok, B::Cancel}, B::Cancel, MessageBoxAnswer::Cancel, B::NoIcon, B::Ok},
        {MessageBoxType::YesNo | MessageBoxType::IconQuestion,
         {B::Yes, B::No},
         B::Yes,
         MessageBoxAnswer::Yes,
         B::Question,
         B::Yes},
        {MessageBoxType::YesNo | MessageBoxType::DefaultButton2,
         {B::Yes, B::No},
         B::No,
         MessageBoxAnswer::No,
         B::NoIcon,
         B::No},
        {MessageBoxType::YesNoCancel | MessageBoxType::IconInformation,
         {B::Yes, B::No, B::Cancel},
         B::Cancel,
         MessageBoxAnswer::Cancel,
         B::Information,
         B::Yes},
        {MessageBoxType::RetryCancel,
         {B::Retry, B::Cancel},
         B::Retry,
         MessageBoxAnswer::Retry,
         B::NoIcon,
         B::Retry},
        {MessageBoxType::AbortRetryIgnore | MessageBoxType::DefaultButton3,
         {B::Abort, B::Retry, B::Ignore},
         B::Ignore,
         MessageBoxAnswer::Ignore,
         B::NoIcon,
         B::Ignore},
    };
    for (const auto& c : cases) {
        test::BoxAnswerer answerer(c.press);
        EXPECT_EQ(view_.MessageBox(c.type, "Text"), c.answer) << c.type;
        ASSERT_EQ(answerer.seen.size(), 1u);
        const test::BoxAnswerer::Seen& seen = answerer.seen[0];
        std::vector<B::StandardButton> buttons = seen.buttons;
        std::sort(buttons.begin(), buttons.end());
        std::vector<B::StandardButton> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected) << c.type;
        EXPECT_EQ(seen.icon, c.icon) << c.type;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.type;
        EXPECT_EQ(seen.text, QString("Text"));
        EXPECT_EQ(seen.title, QString("ORVA Download"));
        EXPECT_TRUE(seen.hadParent);
    }
}

// Escape closes a question with its refusing button.
TEST_F(QtViewFrontEnd, EscapeAnswersAQuestionWithNo) {
    test::BoxAnswerer escape(B::NoButton, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(view_.MessageBox(MessageBoxType::YesNo, "Really?"), MessageBoxAnswer::No);
}

// The worker fires thousands of times while the window thread is busy elsewhere: one refresh
// follows, and a refresh always follows the last report.
TEST_F(QtViewFrontEnd, UpdatesFromAnotherThreadAreCoalescedAndTheLastIsNeverLost) {
    constexpr int kReports = 10000;
    std::atomic<int> written{0};
    int refreshes = 0;
    int lastSeen = -1;
    QObject::connect(&frontEnd_, &CQtViewFrontEnd::UpdateRequested, [&] {
        ++refreshes;
        lastSeen = written.load();
    });
    IEvent* event = view_.GetUpdateEvent();
    const auto report = [&] {
        for (int i = 1; i <= kReports; ++i) {
            written.store(i);
            ASSERT_TRUE(event->Fire(0));
        }
    };

    std::thread(report).join();
    QApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(lastSeen, kReports);

    // Now while the window thread turns its loop.
    refreshes = 0;
    written.store(0);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        report();
        finished.store(true);
    });
    int turns = 0;
    while (!finished.load()) {
        QApplication::processEvents();
        ++turns;
    }
    worker.join();
    QApplication::processEvents();
    ++turns;
    EXPECT_GE(refreshes, 1);
    // However fast or slow the two threads run against each other: at most one refresh waits, so a
    // turn of the loop refreshes once, or twice when the next report comes while it delivers;
    // without the coalescing one turn would refresh for every report queued meanwhile.
    EXPECT_LE(refreshes, 2 * turns) << "one queued refresh at a time";
    EXPECT_EQ(lastSeen, kReports) << "the last report was refreshed";
}

// A box that a helper thread (a login) needs is shown by the window thread, woken by the view.
TEST_F(QtViewFrontEnd, ABoxAskedOnAHelperThreadIsShownOnTheWindowThread) {
    test::BoxAnswerer yes(B::Yes);
    std::atomic<int> answer{-1};
    std::thread helper([&] { answer.store(view_.MessageBox(MessageBoxType::YesNo, "From the helper")); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != -1; }, 5000));
    helper.join();
    EXPECT_EQ(answer.load(), MessageBoxAnswer::Yes);
    ASSERT_EQ(yes.seen.size(), 1u);
    EXPECT_EQ(yes.seen[0].text, QString("From the helper"));
}

TEST_F(QtViewFrontEnd, CloseApplicationClosesTheMainWindowQueuedAndFailsWithoutOne) {
    EXPECT_TRUE(view_.CloseApplication());
    EXPECT_TRUE(window_.isVisible()) << "queued: the caller returns first";
    QApplication::processEvents();
    EXPECT_FALSE(window_.isVisible());
    frontEnd_.SetMainWindow(nullptr);
    EXPECT_FALSE(view_.CloseApplication());
}

// A box that follows a failure says it in words as the console does: the login's box after a service
// that is not there names the address and the system's reason; a box that shows a report's line
// shows the words instead; other boxes stay as they are.
TEST_F(QtViewFrontEnd, ABoxAfterAFailureSaysItInWords) {
    const std::string address = "127.0.0.1:" + std::to_string(test::PickFreeLoopbackPort());
    Wire(R"(<property name="Application.Name" value="ORVA Download"/>
            <property name="GetMyProfileURL" value="http://)" +
         address + R"(/getmyprofile"/>)");
    CWendraErrorHandler handler(&Data(), &view_);
    handler.SetReportListener(
        [this](int code, std::optional<std::string_view> detail, const std::string& line) {
            frontEnd_.GetFailureReports().Add(code, detail, line);
        });
    theErrorHandler.Set(&handler);
    Data().SetErrorHandler(&handler);
    frontEnd_.SetErrorContext([this](int code) { return frontend::CErrorContextReader::Read(Data(), code); });
    Data().SetCompanyId("acme");
    Data().SetUserName("bob");
    Data().SetPassword("secret");

    const int code = control_.Login();
    EXPECT_EQ(code, LoginResult::Unreachable);
    {
        test::BoxAnswerer ok(B::Ok);
        view_.ShowLoginError(code);
        ASSERT_EQ(ok.seen.size(), 1u);
        const std::string text = ok.seen[0].text.toStdString();
        EXPECT_TRUE(
            text.starts_with("There has been a problem with the Internet connection [3005]\n\ncannot reach "
                             "the login service at " +
                             address + ": "))
            << text;
        EXPECT_TRUE(text.ends_with(": Connection refused (3005)")) << text;
    }
    {
        // Shown once: a later box does not repeat it.
        test::BoxAnswerer ok(B::Ok);
        view_.MessageBox(MessageBoxType::Ok | MessageBoxType::IconExclamation, "Again [3005]");
        ASSERT_EQ(ok.seen.size(), 1u);
        EXPECT_EQ(ok.seen[0].text, QString("Again [3005]"));
    }
    {
        handler.ErrorText(3018, std::nullopt);
        test::BoxAnswerer ok(B::Ok);
        view_.MessageBox(MessageBoxType::Ok | MessageBoxType::IconInformation, "All done [3018]");
        ASSERT_EQ(ok.seen.size(), 1u);
        EXPECT_EQ(ok.seen[0].text, QString("All done [3018]")) << "an information box is no failure's";
    }
    {
        frontEnd_.GetFailureReports().Add(1001, std::nullopt,
                                          "initialization of the data provider failed (1001)");
        test::BoxAnswerer ok(B::Ok);
        view_.MessageBox(MessageBoxType::Ok | MessageBoxType::IconError,
                         "initialization of the data provider failed (1001)");
        ASSERT_EQ(ok.seen.size(), 1u);
        EXPECT_EQ(ok.seen[0].text.toStdString(),
                  "cannot load the configuration \"built into the program\": not a valid "
                  "configuration (1001)");
    }
    theErrorHandler.Release(&handler);
    Data().SetErrorHandler(nullptr);
}

}  // namespace
}  // namespace wendra::gui
