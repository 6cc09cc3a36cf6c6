#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/UpdateWaiter.h"
#include "core/IViewFrontEnd.h"

namespace wendra::cli {

class CConsoleScreen;
class CLineInput;

// The view's front end on a terminal. Messages with the error or exclamation icon go to the error
// stream, others to the output stream, as "caption: text". A question is answered with yes when
// the user said so beforehand (--yes), else from the input (typed, or a line of a script); when
// the input has ended, its default button answers.
class CConsoleFrontEnd : public IViewFrontEnd {
public:
    struct Settings {
        bool assumeYes = false;
        std::filesystem::path pageFolder = "/tmp";  // where the HTML dialog's page is written
        bool desktop = false;                       // a browser can be opened
        std::string opener = "xdg-open";            // the program that opens the page
        // Without a person to press Enter, the page (it holds a ticket) goes after this long.
        std::chrono::seconds pageLifetime{60};
    };

    CConsoleFrontEnd(CLineInput& in, CConsoleScreen& screen, Settings settings);

    int ShowMessageBox(int type, const std::string& text, const std::string& caption) override;
    // Writes a page that posts the form (see CHtmlFormPage), opens it in the desktop's browser when
    // there is one and always names it; waits for Enter when a person is at the terminal and then
    // removes the page, else has it removed after the page lifetime without waiting for that.
    bool ShowHtmlDialog(const CHtmlDialogRequest& request) override;
    bool PostUpdate(int code) override;
    bool CloseApplication() override;

    // What the render loop waits on; PostUpdate and CloseApplication wake it. It lives as long as
    // the front end, which outlives the application and its worker.
    CUpdateWaiter& GetUpdateWaiter() { return waiter_; }
    // While set, a question that a signal interrupts is answered yes (the abort question: a second
    // Ctrl-C means "stop"); otherwise it is answered with its refusing button.
    void SetInterruptAnswersYes(bool yes) { interruptAnswersYes_ = yes; }
    // From now on every question is answered yes without reading (--yes, or quitting on SIGTERM).
    void SetAssumeYes(bool yes) { settings_.assumeYes = yes; }

    // True once after one or more PostUpdate calls.
    bool TakeUpdatePending() { return updatePending_.exchange(false); }
    bool IsCloseRequested() const { return closeRequested_.load(); }
    // How many questions were answered with No, Cancel or Abort.
    int GetRefusals() const { return refusals_; }
    // The texts of the message boxes shown since the last call.
    std::vector<std::string> TakeShownTexts();
    // The last page ShowHtmlDialog wrote (empty before).
    const std::filesystem::path& GetLastPage() const { return lastPage_; }

private:
    bool OpenInBrowser(const std::filesystem::path& page);

    CLineInput& in_;
    CConsoleScreen& screen_;
    Settings settings_;
    bool interruptAnswersYes_ = false;
    int refusals_ = 0;
    std::vector<std::string> shownTexts_;
    std::filesystem::path lastPage_;
    CUpdateWaiter waiter_;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> closeRequested_{false};
};

}  // namespace wendra::cli
