#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/UpdateWaiter.h"
#include "core/IViewFrontEnd.h"

namespace wendra::frontend {
struct CYesNoWords;
}

namespace wendra::cli {

class CConsoleScreen;
class CLineInput;

// The view's front end on a terminal. Messages with the error or exclamation icon go to the error
// stream, others to the output stream, as "caption: text"; questions go to the terminal (standard
// error without one). A question is answered with yes when the user said so beforehand (--yes),
// else from the input (typed, or a line of a script); when the input has ended, its default button
// answers. Yes and no are the language's words; English's are understood as well.
class CConsoleFrontEnd : public IViewFrontEnd {
public:
    // One answer of a question: shown as `word`, its initial in the hint ("[J/n]").
    struct Choice {
        std::string word;
        std::string initial;
        std::string capital;              // the initial as the default shows it
        std::vector<std::string> others;  // further words that choose it
        int answer;
    };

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
    // Asks a question of the console's own with the given answers; an interrupt chooses
    // `interruptIndex`. Returns the chosen answer's `answer`.
    int AskChoice(const std::string& question, std::span<const Choice> choices, std::size_t defaultIndex,
                  std::size_t interruptIndex);
    // The yes/no words of this language from now on (the code as the language document has it).
    void SetLanguage(std::string_view language);
    // While set, a question is answered with its refusing button when nobody at a terminal could
    // answer it and --yes was not given (questions whose yes may fill the disk); `note` follows it.
    void SetRefuseWithoutPerson(bool refuse, std::string note = {}) {
        refuseWithoutPerson_ = refuse;
        refusalNote_ = std::move(note);
    }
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
    // `unasked` < size: that answer without reading.
    int Ask(const std::string& question, std::span<const Choice> choices, std::size_t defaultIndex,
            std::size_t interruptIndex, std::size_t unasked);

    CLineInput& in_;
    CConsoleScreen& screen_;
    Settings settings_;
    bool interruptAnswersYes_ = false;
    bool refuseWithoutPerson_ = false;
    std::string refusalNote_;
    const frontend::CYesNoWords* words_ = nullptr;
    int refusals_ = 0;
    std::vector<std::string> shownTexts_;
    std::filesystem::path lastPage_;
    CUpdateWaiter waiter_;
    std::atomic<bool> updatePending_{false};
    std::atomic<bool> closeRequested_{false};
};

}  // namespace wendra::cli
