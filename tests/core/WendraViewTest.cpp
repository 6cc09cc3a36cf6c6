// The view facade: message boxes with their texts and icons, the HTML dialog request, the update
// event and closing, over a real data object and a front end that records what it is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/ErrorHandler.h"
#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "core/DataFixture.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "support/RecordingFrontEnd.h"

namespace wendra {
namespace {

namespace T = MessageBoxType;
namespace A = MessageBoxAnswer;
using test::RecordingFrontEnd;

// Keeps the warnings that pass through the notification handler.
class Warnings : public CNotificationTarget {
public:
    // Registers with the global notification handler on construction and removes itself on
    // destruction, so the object's lifetime bounds what it collects.
    Warnings() {
        SetThreshold(LogLevel::Warning);
        theNotificationHandler.AddTarget(this);
    }
    ~Warnings() override { theNotificationHandler.RemoveTarget(this); }
    bool Notify(const std::string& text, LogLevel level) override {
        // Only texts at exactly Warning level are kept. The handler is answered with true for
        // every text.
        if (level == LogLevel::Warning) lines.push_back(text);
        return true;
    }
    std::vector<std::string> lines;
};

class ViewTest : public test::DataFixture {
protected:
    // Loads the configuration, then sets language, version info and error handler on the data
    // object, and finally hands data and the recording front end to the view. Calling it again
    // rewires the same view.
    void Wire(std::string_view configuration = "") {
        Load(configuration);
        Data().SetLanguage("en");
        Data().SetVersionInfo("Wendra", "1.0.0.0", "");
        Data().SetErrorHandler(&errors_);
        view_.SetData(&Data());
        view_.SetFrontEnd(&frontEnd_);
    }
    void TearDown() override {
        // Detaches errors_ so that the data object keeps no pointer to this fixture's handler once
        // the test ends.
        if (data_) data_->SetErrorHandler(nullptr);
    }

    CWendraView view_;
    RecordingFrontEnd frontEnd_;
    CErrorHandler errors_;
};

TEST_F(ViewTest, StartsGreyWithoutEvent) {
    // Before any wiring the view is grey and has neither control nor data. Its collector uses the
    // Step threshold without level tags.
    EXPECT_EQ(view_.GetBackgroundColour(), 0xD4D4D4u);
    EXPECT_EQ(CWendraView::kWhite, 0xFFFFFFu);
    // MakeRgb puts red in the lowest byte: (1, 2, 3) gives 0x030201.
    EXPECT_EQ(MakeRgb(1, 2, 3), 0x030201u);
    EXPECT_EQ(view_.GetControl(), nullptr);
    EXPECT_EQ(view_.GetData(), nullptr);
    EXPECT_EQ(view_.GetNotificationCollector().GetThreshold(), LogLevel::Step);
    EXPECT_FALSE(view_.GetNotificationCollector().GetLevelTags());
}

TEST_F(ViewTest, LoginErrorsWithTextIconAndLastErrorCode) {
    Wire();
    // Codes 3 to 5 give exclamation boxes with their own texts. Codes 1 and 2 give the credentials
    // text with an error icon. Any other code, such as 0, 6 or -1, gives the server text with an
    // error icon.
    const struct {
        int code;
        const char* text;  // the fallbacks: the test's language document has none of these texts
        int icon;
    } cases[] = {
        {4, "*internet access data required", T::IconExclamation},
        {5, "*problem with server", T::IconExclamation},
        {3, "*problem with internet access", T::IconExclamation},
        {2, "*Bitte prüfen Sie Ihre Zugangsdaten!", T::IconError},
        {1, "*Bitte prüfen Sie Ihre Zugangsdaten!", T::IconError},
        {0, "*problem with server", T::IconError},
        {6, "*problem with server", T::IconError},
        {-1, "*problem with server", T::IconError},
    };
    // Three rounds. With no last error the text has no suffix. After ErrorText(3005, ...) only the
    // code is appended, not "timeout". After Error(3019) the newer code replaces it.
    for (const char* suffix : {"", " [3005]", " [3019]"}) {
        if (std::string(suffix) == " [3005]") errors_.ErrorText(3005, "timeout");
        if (std::string(suffix) == " [3019]") errors_.Error(3019);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + suffix);
            frontEnd_.boxes.clear();
            // A fresh collector for each case keeps that case's warning apart from the others.
            Warnings warnings;
            EXPECT_TRUE(view_.ShowLoginError(c.code));
            const std::string message = std::string(c.text) + suffix;
            ASSERT_EQ(frontEnd_.boxes.size(), 1u);
            EXPECT_EQ(frontEnd_.boxes[0].type, T::Ok | c.icon);
            EXPECT_EQ(frontEnd_.boxes[0].text, message);
            // The box text is also sent as exactly one warning.
            EXPECT_EQ(warnings.lines, std::vector<std::string>{message});
        }
    }
}

TEST_F(ViewTest, LoginErrorUsesTheTranslation) {
    // The configuration maps the internet-problem text onto one the test's document holds.
    Wire(R"(<textmap><map key="14541" value="20001"/></textmap>)");
    errors_.ErrorText(3005, "timeout");
    view_.ShowLoginError(3);
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd_.boxes[0].text, "Only in English [3005]");
    // Only the icon bit appears. The other test expects T::Ok | icon for code 3, so T::Ok
    // contributes no bits.
    EXPECT_EQ(frontEnd_.boxes[0].type, T::IconExclamation);
}

TEST_F(ViewTest, LoginErrorWithoutFrontEndStillAnswersTrue) {
    Wire();
    view_.SetFrontEnd(nullptr);
    Warnings warnings;
    // Without a front end nothing is shown, yet the call still answers true and the warning is
    // still sent.
    EXPECT_TRUE(view_.ShowLoginError(2));
    EXPECT_EQ(warnings.lines.size(), 1u);
    EXPECT_TRUE(frontEnd_.boxes.empty());
}

TEST_F(ViewTest, StepNames) {
    // The textmap renames only the Download step. The other known steps keep their fallback texts.
    Wire(R"(<textmap><map key="12667" value="118"/></textmap>)");  // Download -> "Update"
    const struct {
        int step;
        bool known;
        const char* name;
    } cases[] = {
        {Step::SelectFolder, true, "*Ordner wählen"},
        {Step::Download, true, "Update"},
        {Step::Decrypt, true, "*Entschlüsseln"},
        {Step::Verify, true, "*Prüfen"},
        {Step::Unpack, true, "*Entpacken"},
        {Step::Done, true, "*Fertig"},
        {Step::Faulted, false, ""},
        {-1, false, ""},
        {7, false, ""},
    };
    for (const auto& c : cases) {
        // Starts non-empty so the test can see that unknown steps clear the text as well as
        // returning false.
        std::string text = "previous";
        EXPECT_EQ(view_.GetStepName(c.step, text), c.known) << c.step;
        EXPECT_EQ(text, c.name) << c.step;
    }
}

TEST_F(ViewTest, MessageBoxCaptionAndAnswer) {
    // The caption comes from the Application.Name property, and the answer is whatever the front
    // end returns.
    Wire(R"(<property name="Application.Name" value="ORVA Test"/>)");
    frontEnd_.answer = A::No;
    EXPECT_EQ(view_.MessageBox(T::YesNo | T::IconExclamation, "Wirklich?"), A::No);
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd_.boxes[0].type, T::YesNo | T::IconExclamation);
    EXPECT_EQ(frontEnd_.boxes[0].text, "Wirklich?");
    EXPECT_EQ(frontEnd_.boxes[0].caption, "ORVA Test");

    // Without a configured name the build's product name stands in.
    Wire("");
    view_.MessageBox(T::Ok, "x");
    EXPECT_EQ(frontEnd_.boxes.back().caption, "Wendra");

    view_.SetFrontEnd(nullptr);
    // Without a front end no box is shown and the answer is A::None.
    EXPECT_EQ(view_.MessageBox(T::OkCancel, "x"), A::None);
}

TEST_F(ViewTest, HtmlDialogRequest) {
    Wire(R"(<textmap><map key="12659" value="20001"/></textmap>)");
    Data().SetPasswordForgottenUrl("https://example.invalid/forgot");
    view_.SetBackgroundColour(CWendraView::kWhite);
    // The explicit length of 26 keeps the embedded NUL and the bytes after it, and the request
    // must carry all of them unchanged.
    const std::string body = std::string("content=%3Cinvocation%3E\xE4\x00z", 26);
    // The first argument becomes request.text. The URL comes from the data object and the title
    // from the mapped text.
    EXPECT_TRUE(view_.ShowHtmlDialog("TICKET-1", body));
    ASSERT_EQ(frontEnd_.dialogs.size(), 1u);
    const CHtmlDialogRequest& request = frontEnd_.dialogs[0];
    EXPECT_EQ(request.url, "https://example.invalid/forgot");
    EXPECT_EQ(request.text, "TICKET-1");
    EXPECT_EQ(request.postData, body);  // 8-bit bytes, NUL included
    EXPECT_EQ(request.postMode, CHtmlDialogRequest::kPostForm);
    EXPECT_EQ(request.background, CWendraView::kWhite);
    EXPECT_EQ(request.backCaption, "Back");
    EXPECT_EQ(request.title, "Only in English");

    view_.SetFrontEnd(nullptr);
    // Without a front end the call fails and no dialog is recorded.
    EXPECT_FALSE(view_.ShowHtmlDialog("TICKET-2", body));
    EXPECT_EQ(frontEnd_.dialogs.size(), 1u);
}

TEST_F(ViewTest, CloseApplication) {
    Wire();
    // The view passes on the front end's close result, and both calls reach the front end.
    EXPECT_TRUE(view_.CloseApplication());
    frontEnd_.closeResult = false;
    EXPECT_FALSE(view_.CloseApplication());
    EXPECT_EQ(frontEnd_.closeRequests, 2);
    // The main window is gone.
    view_.SetFrontEnd(nullptr);
    // Once detached, the call fails without reaching the old front end, whose request count stays
    // at 2.
    EXPECT_FALSE(view_.CloseApplication());
    EXPECT_EQ(frontEnd_.closeRequests, 2);
}

TEST_F(ViewTest, UpdateEventIsOneObjectThatPostsToTheFrontEnd) {
    Wire();
    // The view hands out one event object for its whole life, and it stays the same after the
    // front end is detached.
    IEvent* event = view_.GetUpdateEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(view_.GetUpdateEvent(), event);
    EXPECT_TRUE(event->Fire(0));
    EXPECT_TRUE(event->Fire(42));
    EXPECT_EQ(frontEnd_.updates, (std::vector<int>{0, 42}));
    frontEnd_.postResult = false;
    // When the front end refuses the post, Fire returns false even though the update was recorded.
    EXPECT_FALSE(event->Fire(1));
    view_.SetFrontEnd(nullptr);
    // Once detached, Fire fails and nothing is recorded, so the list ends at 1.
    EXPECT_FALSE(event->Fire(2));
    EXPECT_EQ(frontEnd_.updates, (std::vector<int>{0, 42, 1}));
    EXPECT_EQ(view_.GetUpdateEvent(), event);
}

// The worker fires while the front end goes away: once SetFrontEnd(nullptr) has returned, no
// further update reaches the old front end.
TEST_F(ViewTest, DetachingTheFrontEndWaitsForAFireInProgress) {
    Wire();
    IEvent* event = view_.GetUpdateEvent();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load())
            event->Fire(0);
    });
    // Waiting for 100 updates makes sure the worker is firing when the front end is detached.
    while (frontEnd_.UpdateCount() < 100)
        std::this_thread::yield();
    view_.SetFrontEnd(nullptr);
    // Counted only after SetFrontEnd has returned. A Fire in progress at that moment must already
    // have completed.
    const std::size_t atDetach = frontEnd_.UpdateCount();
    // The worker keeps firing for 20 ms more, each time against the detached view.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
    worker.join();
    EXPECT_EQ(frontEnd_.UpdateCount(), atDetach);
}

}  // namespace
}  // namespace wendra
