#include "cli/ConsoleFrontEnd.h"

#include <cerrno>
#include <ostream>
#include <span>
#include <string_view>

#include "cli/ConsoleScreen.h"
#include "cli/LineInput.h"
#include "core/IApplicationViewForControl.h"
#include "frontend/HtmlFormPage.h"
#include "util/SpawnedProcess.h"
#include "util/TextCompare.h"

namespace wendra::cli {
namespace {

struct Button {
    std::string_view word;  // typed in full or by its first letter
    int answer;
};

constexpr Button kOk[] = {{"ok", MessageBoxAnswer::Ok}};
constexpr Button kOkCancel[] = {{"ok", MessageBoxAnswer::Ok}, {"cancel", MessageBoxAnswer::Cancel}};
constexpr Button kAbortRetryIgnore[] = {{"abort", MessageBoxAnswer::Abort},
                                        {"retry", MessageBoxAnswer::Retry},
                                        {"ignore", MessageBoxAnswer::Ignore}};
constexpr Button kYesNoCancel[] = {
    {"yes", MessageBoxAnswer::Yes}, {"no", MessageBoxAnswer::No}, {"cancel", MessageBoxAnswer::Cancel}};
constexpr Button kYesNo[] = {{"yes", MessageBoxAnswer::Yes}, {"no", MessageBoxAnswer::No}};
constexpr Button kRetryCancel[] = {{"retry", MessageBoxAnswer::Retry}, {"cancel", MessageBoxAnswer::Cancel}};

std::span<const Button> ButtonsOf(int type) {
    switch (type & MessageBoxType::ButtonMask) {
        case MessageBoxType::OkCancel:
            return kOkCancel;
        case MessageBoxType::AbortRetryIgnore:
            return kAbortRetryIgnore;
        case MessageBoxType::YesNoCancel:
            return kYesNoCancel;
        case MessageBoxType::YesNo:
            return kYesNo;
        case MessageBoxType::RetryCancel:
            return kRetryCancel;
        default:
            return kOk;
    }
}

std::size_t DefaultIndex(int type, std::size_t count) {
    const std::size_t index = static_cast<std::size_t>((type & MessageBoxType::DefaultButtonMask) >> 8);
    return index < count ? index : 0;
}

bool IsRefusal(int answer) {
    return answer == MessageBoxAnswer::No || answer == MessageBoxAnswer::Cancel ||
           answer == MessageBoxAnswer::Abort;
}

// The button that agrees: Yes, else OK, else Retry; the first one otherwise.
std::size_t AgreeingIndex(std::span<const Button> buttons) {
    for (const int wanted : {MessageBoxAnswer::Yes, MessageBoxAnswer::Ok, MessageBoxAnswer::Retry}) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i].answer == wanted) return i;
        }
    }
    return 0;
}

// The button that refuses: Cancel, else No, else Abort; the default one otherwise.
std::size_t RefusingIndex(std::span<const Button> buttons, std::size_t defaultIndex) {
    for (const int wanted : {MessageBoxAnswer::Cancel, MessageBoxAnswer::No, MessageBoxAnswer::Abort}) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i].answer == wanted) return i;
        }
    }
    return defaultIndex;
}

// "[Y/n]": the letters of the buttons, the default one in upper case.
std::string Choices(std::span<const Button> buttons, std::size_t defaultIndex) {
    std::string text = "[";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i != 0) text += '/';
        const char letter = buttons[i].word[0];
        text += i == defaultIndex ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    return text + "]";
}

// The button a typed line names; nullptr when it names none.
const Button* Match(std::span<const Button> buttons, std::string_view line) {
    const std::string typed = ToLowerAscii(Trim(line));
    for (const Button& button : buttons) {
        if (typed == button.word || (typed.size() == 1 && typed[0] == button.word[0])) return &button;
    }
    return nullptr;
}

}  // namespace

CConsoleFrontEnd::CConsoleFrontEnd(CLineInput& in, CConsoleScreen& screen, Settings settings)
    : in_(in), screen_(screen), settings_(std::move(settings)) {}

std::vector<std::string> CConsoleFrontEnd::TakeShownTexts() {
    std::vector<std::string> texts;
    texts.swap(shownTexts_);
    return texts;
}

int CConsoleFrontEnd::ShowMessageBox(int type, const std::string& text, const std::string& caption) {
    in_.DropInterrupts();
    shownTexts_.push_back(text);
    screen_.ClearStatus();
    const int icon = type & MessageBoxType::IconMask;
    const bool toError = icon == MessageBoxType::IconError || icon == MessageBoxType::IconExclamation;
    if (toError) screen_.Out() << std::flush;
    std::ostream& stream = toError ? screen_.Err() : screen_.Out();
    if (!caption.empty()) stream << caption << ": ";
    stream << text;

    const std::span<const Button> buttons = ButtonsOf(type);
    const std::size_t defaultIndex = DefaultIndex(type, buttons.size());
    if (buttons.size() == 1) {
        stream << '\n' << std::flush;
        return buttons[0].answer;
    }

    auto answerWith = [&](std::size_t index, bool echo) {
        if (echo) stream << buttons[index].word;
        stream << '\n' << std::flush;
        if (IsRefusal(buttons[index].answer)) ++refusals_;
        return buttons[index].answer;
    };

    stream << ' ' << Choices(buttons, defaultIndex) << ' ';
    if (settings_.assumeYes) return answerWith(AgreeingIndex(buttons), true);
    stream << std::flush;

    // A person's typing is echoed by the terminal; a script's answer is shown here.
    const bool echo = !in_.IsTerminal();
    std::string line;
    for (;;) {
        switch (in_.ReadLine(line, false)) {
            case CLineInput::ReadResult::kLine: {
                if (Trim(line).empty()) {
                    if (echo) stream << buttons[defaultIndex].word << '\n' << std::flush;
                    if (IsRefusal(buttons[defaultIndex].answer)) ++refusals_;
                    return buttons[defaultIndex].answer;
                }
                if (const Button* chosen = Match(buttons, line)) {
                    const std::size_t index = static_cast<std::size_t>(chosen - buttons.data());
                    if (echo) return answerWith(index, true);
                    if (IsRefusal(chosen->answer)) ++refusals_;
                    return chosen->answer;
                }
                if (echo) stream << Trim(line) << '\n';
                stream << Choices(buttons, defaultIndex) << ' ' << std::flush;
                break;
            }
            case CLineInput::ReadResult::kEnd:
                // Nobody can answer any more: the default, as a closed box would.
                return answerWith(defaultIndex, echo);
            case CLineInput::ReadResult::kInterrupted:
                return answerWith(
                    interruptAnswersYes_ ? AgreeingIndex(buttons) : RefusingIndex(buttons, defaultIndex),
                    true);
        }
    }
}

bool CConsoleFrontEnd::OpenInBrowser(const std::filesystem::path& page) {
    // The browser must not read the console's input nor write over its output.
    CSpawnOptions options;
    options.output = CSpawnOptions::kNull;
    options.error = CSpawnOptions::kNull;
    CSpawnedProcess browser;
    if (browser.Start({settings_.opener, page.string()}, options) != 0) return false;
    return browser.Wait() == 0;
}

bool CConsoleFrontEnd::ShowHtmlDialog(const CHtmlDialogRequest& request) {
    screen_.ClearStatus();
    const std::string title = request.title.empty() ? std::string("Wendra") : request.title;
    std::filesystem::path page;
    std::string error;
    if (!frontend::CHtmlFormPage::Write(request, settings_.pageFolder, page, error)) {
        screen_.PrintError("wendra-cli: " + title + ": " + error);
        return false;
    }
    lastPage_ = page;
    screen_.PrintLine(title + ": file://" + page.string());
    if (settings_.desktop && !OpenInBrowser(page))
        screen_.PrintError("wendra-cli: " + settings_.opener +
                           " could not open the page; open it in a browser");

    if (in_.IsTerminal()) {
        in_.DropInterrupts();
        const std::string caption = request.backCaption.empty() ? std::string("Back") : request.backCaption;
        screen_.Out() << caption << " [Enter] " << std::flush;
        std::string line;
        if (in_.ReadLine(line, false) != CLineInput::ReadResult::kLine) screen_.Out() << '\n' << std::flush;
        // The browser has loaded the page by now; it holds a ticket and need not stay.
        std::error_code ignored;
        std::filesystem::remove(page, ignored);
    } else if (!frontend::CHtmlFormPage::RemoveLater(page, settings_.pageLifetime)) {
        screen_.PrintError("wendra-cli: " + page.string() + " holds a ticket; delete it once it is open");
    }
    return true;
}

bool CConsoleFrontEnd::PostUpdate(int) {
    updatePending_.store(true);
    waiter_.Notify();
    return true;
}

bool CConsoleFrontEnd::CloseApplication() {
    closeRequested_.store(true);
    waiter_.Notify();
    return true;
}

}  // namespace wendra::cli
