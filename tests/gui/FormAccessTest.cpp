/*
 * Drives the login page offscreen inside a main frame. Each test wires a configuration, shows the
 * access page followed by an empty page, and reads the widgets. The checks cover texts from the
 * language document, preset fields, and when the internet access fields and the forgotten-password
 * button appear. They also cover the window title and a stalled profile service that keeps the
 * page busy until the window closes. Last come logins against a served demo catalogue. Every test
 * calls Wire or WireFile before Show.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>

#include "core/ControlServicesKit.h"
#include "core/IApplicationDataForControl.h"
#include "e2e/ServedDemoCatalogue.h"
#include "gui/FormAccess.h"
#include "gui/GuiTestKit.h"
#include "gui/MainFrame.h"

namespace wendra::gui {
namespace {

// The page after the access page, to see that a login moves on.
class CNextPage : public CFormPage {
public:
    using CFormPage::CFormPage;
};

class FormAccessPage : public test::WindowFixture {
protected:
    void Show() {
        // The frame becomes the front end's main window first; both pages are parented to view_,
        // and the third page slot stays empty.
        frontEnd_.SetMainWindow(frame_.get());
        access_ = new CFormAccess(&view_);
        next_ = new CNextPage(&view_);
        frame_->SetPages(access_, next_, nullptr);
        frame_->SwitchPage(false);
        frame_->show();
    }
    void TearDown() override {
        // frame_ was built on view_ from the base fixture, so it is destroyed before
        // WindowFixture::TearDown runs.
        frame_.reset();
        WindowFixture::TearDown();
    }
    // Clicks OK and waits for the login to end; false when it did not end in time.
    bool LogIn() {
        // The spy exists before the click, so a login that ends during the click is still counted.
        // count() is checked first because wait() only sees signals emitted after it starts; it
        // waits up to 20 seconds.
        QSignalSpy finished(access_, &CFormAccess::BackgroundCallFinished);
        QTest::mouseClick(access_->OkButton(), Qt::LeftButton);
        return finished.count() > 0 || finished.wait(20000);
    }

    // Tests that loop over configurations replace frame_ with a fresh CMainFrame after each Wire,
    // so each Show starts on a new frame.
    std::unique_ptr<CMainFrame> frame_ = std::make_unique<CMainFrame>(&view_);
    CFormAccess* access_ = nullptr;
    CNextPage* next_ = nullptr;
};

TEST_F(FormAccessPage, TextsComeFromTheLanguageDocument) {
    Wire("");
    Data().SetLanguage("EN");
    Show();
    EXPECT_EQ(access_->OkButton()->text(), QString("OK"));
    EXPECT_EQ(access_->QuitButton()->accessibleName(), access_->QuitButton()->text());
    EXPECT_FALSE(access_->QuitButton()->text().startsWith('*'));
    // Each field is named by its caption.
    for (QLineEdit* edit : {access_->CompanyIdEdit(), access_->UserNameEdit(), access_->PasswordEdit(),
                            access_->InternetUserNameEdit(), access_->InternetPasswordEdit()}) {
        // A field counts as named when any label on the page is its buddy and that label's text
        // does not start with '*'.
        bool named = false;
        for (const QLabel* candidate : access_->findChildren<QLabel*>())
            named = named || (candidate->buddy() == edit && !candidate->text().startsWith('*'));
        EXPECT_TRUE(named);
    }
    EXPECT_EQ(access_->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(access_->InternetPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(access_->OkButton()->isDefault());
}

TEST_F(FormAccessPage, PresetsFillTheFieldsAndTheVersionShowsInGrey) {
    Wire("");
    Data().SetCompanyId("ACME");
    Data().SetUserName("jo");
    Data().SetPassword("pw");
    Data().SetVersionInfo("Wendra", "1.0.0.0", "");
    Show();
    EXPECT_EQ(access_->CompanyIdEdit()->text(), QString("ACME"));
    EXPECT_EQ(access_->UserNameEdit()->text(), QString("jo"));
    EXPECT_EQ(access_->PasswordEdit()->text(), QString("pw"));
    EXPECT_EQ(access_->VersionLabel()->text(), QString("1.0.0.0"));
    // The version label shows the version alone, not the product name, in mid grey (128, 128, 128)
    // for its WindowText role.
    EXPECT_EQ(access_->VersionLabel()->palette().color(QPalette::WindowText), QColor(128, 128, 128));
}

TEST_F(FormAccessPage, TheInternetAccessFieldsShowOnlyWhenTheDataAsksForThem) {
    Wire("");
    Show();
    EXPECT_FALSE(access_->InternetUserNameEdit()->isVisible());
    EXPECT_FALSE(access_->InternetPasswordEdit()->isVisible());
    EXPECT_FALSE(access_->InternetHeading()->isVisible());
    // The flag is set through IApplicationDataForControl; Refresh() then makes the page read the
    // data again before the visibility is checked.
    static_cast<IApplicationDataForControl&>(Data()).SetUseInternetAccess(true);
    access_->Refresh();
    EXPECT_TRUE(access_->InternetUserNameEdit()->isVisible());
    EXPECT_TRUE(access_->InternetPasswordEdit()->isVisible());
    EXPECT_TRUE(access_->InternetHeading()->isVisible());
}

TEST_F(FormAccessPage, TheForgottenPasswordButtonNeedsItsService) {
    for (const bool configured : {false, true}) {
        // Each pass wires again and builds a new frame, so the button follows only that pass's
        // PasswordForgotten.ServiceName property.
        Wire(configured ? R"(<property name="PasswordForgotten.ServiceName" value="password_forgotten"/>)"
                        : "");
        frame_ = std::make_unique<CMainFrame>(&view_);
        Show();
        EXPECT_EQ(access_->ForgotButton()->isVisible(), configured);
    }
}

TEST_F(FormAccessPage, TheTitleNamesTheEnvironmentUnlessProductionAndBeta) {
    const struct {
        const char* environment;
        bool beta;
        const char* title;
    } cases[] = {
        {"PROD", false, "ORVA Download"},
        {"prod", true, "ORVA Download BETA updates"},
        {"", false, "ORVA Download"},
        {"TEST", false, "ORVA Download TEST"},
        {"TEST", true, "ORVA Download TEST BETA updates"},
    };
    for (const auto& c : cases) {
        // The title is Application.Name plus the environment word. The word is left out when it is
        // empty or PROD in any case, and beta adds "BETA updates".
        Wire(std::string(R"(<property name="Application.Name" value="ORVA Download"/>)") +
             R"(<property name="Environment" value=")" + c.environment + R"("/>)");
        // Beta is only ever set here. The cases after a beta case expect no BETA, which holds
        // because each Wire starts from fresh data.
        if (c.beta) Data().SetBeta(true);
        frame_ = std::make_unique<CMainFrame>(&view_);
        Show();
        EXPECT_EQ(frame_->windowTitle(), QString(c.title)) << c.environment;
    }
}

// A profile service that does not answer: the window stays alive, shows that it works, and closing
// it ends the login.
class FormAccessStalled : public FormAccessPage {
protected:
    void SetUp() override {
        // The handler holds the server for 20 seconds before it answers, longer than the test
        // runs, so the login stays in its background call.
        services_.server.On("/getmyprofile", [this](const httplib::Request&, httplib::Response& response) {
            services_.server.Pause(std::chrono::seconds(20));
            response.set_content("late", "text/xml");
        });
        Wire(R"(<property name="GetMyProfileURL" value=")" + services_.Url("/getmyprofile") + R"("/>)");
        Show();
    }
    test::NoProxySettings noProxy_;
    test::MakerServices services_;
};

TEST_F(FormAccessStalled, WhileTheLoginRunsThePageIsBusyAndClosingTheWindowEndsIt) {
    for (auto [edit, text] :
         {std::pair{access_->CompanyIdEdit(), "ACME"}, std::pair{access_->UserNameEdit(), "jo"},
          std::pair{access_->PasswordEdit(), "pw"}})
        QTest::keyClicks(edit, text);
    QTest::mouseClick(access_->OkButton(), Qt::LeftButton);
    // The click returns while the call still runs, and the page is busy: both buttons are off and
    // the cursor shows that it works.
    ASSERT_TRUE(access_->IsBusy());
    EXPECT_FALSE(access_->OkButton()->isEnabled());
    EXPECT_FALSE(access_->QuitButton()->isEnabled());
    EXPECT_EQ(access_->cursor().shape(), Qt::BusyCursor);

    // The window thread turns its loop meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 20 ms timer over 400 ms would tick about 20 times. Asking for at least 5 proves the
    // pending request does not block the window's loop.
    ticker.start(20);
    QTest::qWait(400);
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(access_->IsBusy());

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(frame_->close());
    // Closing must take well under the server's 20-second pause, so close ends the call instead of
    // waiting for its answer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3000));
    EXPECT_FALSE(access_->IsBusy());
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(frame_->GetActivePage(), access_) << "a cancelled login does not move on";
}

// Against the real reference service: the demo account is DEMO / demo / demo.
class FormAccessLogin : public FormAccessPage {
protected:
    // One served catalogue serves the whole suite and its request log is shared. For that reason
    // ProfileRequests is compared with a count taken before the action.
    static void SetUpTestSuite() { served_ = new test::ServedDemoCatalogue(); }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }
    void SetUp() override {
        // The client configuration of the served catalogue with the English language, so the
        // messages are checked in English.
        WireFile(served_->ClientConfig(), "EN");
        Show();
    }
    std::size_t ProfileRequests() const { return test::RequestLogLines(served_->Server(), "getmyprofile"); }
    void Type(const char* company, const char* user, const char* password) {
        for (auto [edit, text] :
             {std::pair{access_->CompanyIdEdit(), company}, std::pair{access_->UserNameEdit(), user},
              std::pair{access_->PasswordEdit(), password}}) {
            // Each field is cleared first, since it may hold a preset.
            edit->clear();
            QTest::keyClicks(edit, text);
        }
    }

    static test::ServedDemoCatalogue* served_;
    test::NoProxySettings noProxy_;
};

test::ServedDemoCatalogue* FormAccessLogin::served_ = nullptr;

TEST_F(FormAccessLogin, TheRightAccessDataMoveOnToTheNextPage) {
    Type("DEMO", "demo", "demo");
    ASSERT_TRUE(LogIn());
    EXPECT_EQ(frame_->GetActivePage(), next_);
    std::string company;
    Data().GetCompanyId(company);
    EXPECT_EQ(company, "DEMO");
}

TEST_F(FormAccessLogin, AWrongPasswordShowsTheTranslatedMessageAndStays) {
    Type("DEMO", "demo", "wrong");
    // BoxAnswerer answers each message box with Ok and records its text and icon, so the modal box
    // does not hold up LogIn.
    test::BoxAnswerer ok(QMessageBox::Ok);
    ASSERT_TRUE(LogIn());
    ASSERT_EQ(ok.seen.size(), 1u);
    EXPECT_TRUE(ok.seen[0].text.startsWith("Please check your account data!"))
        << ok.seen[0].text.toStdString();
    EXPECT_EQ(ok.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(frame_->GetActivePage(), access_);
    EXPECT_TRUE(access_->OkButton()->isEnabled());
    EXPECT_EQ(frame_->focusWidget(), access_->PasswordEdit()) << "the password is typed again";
}

// The empty password is refused before anything is sent: the request count is unchanged. The box
// holds exactly the code-1 message, while after a wrong password further text may follow it.
TEST_F(FormAccessLogin, AnEmptyPasswordShowsTheMessageOfCode1AndSendsNothing) {
    const std::size_t before = ProfileRequests();
    Type("DEMO", "demo", "");
    test::BoxAnswerer ok(QMessageBox::Ok);
    ASSERT_TRUE(LogIn());
    ASSERT_EQ(ok.seen.size(), 1u);
    EXPECT_EQ(ok.seen[0].text.toStdString(), "Please check your account data!");
    EXPECT_EQ(ProfileRequests(), before);
    EXPECT_EQ(frame_->GetActivePage(), access_);
}

TEST_F(FormAccessLogin, EnterInAFieldLogsIn) {
    Type("DEMO", "demo", "demo");
    // Return in the password field starts the login as OK does; the spy is made before the key
    // press so the finish is not missed.
    QSignalSpy finished(access_, &CFormAccess::BackgroundCallFinished);
    QTest::keyClick(access_->PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    EXPECT_EQ(frame_->GetActivePage(), next_);
}

}  // namespace
}  // namespace wendra::gui
