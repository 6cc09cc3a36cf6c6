/*
 * Turns the application's message boxes and the console's own questions into prompts with a hint
 * such as "[Y/n]", and reads the answers from the line input. ShowMessageBox builds the buttons
 * from the box type. A box with one button is printed as a plain message. Otherwise it may choose
 * a preset answer without reading, which happens under --yes or when a refusal is wanted and no
 * person is at the terminal, and then hands the question to Ask. Ask loops over typed lines until
 * one names a button, the input ends or a signal interrupts it. ShowHtmlDialog writes a form page
 * and waits for Enter or schedules the page's removal. PostUpdate and CloseApplication only set
 * atomic flags and wake the waiter that the render loop sleeps on.
 */
#include "cli/ConsoleFrontEnd.h"

#include <cerrno>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "cli/ConsoleScreen.h"
#include "cli/LineInput.h"
#include "core/IApplicationViewForControl.h"
#include "frontend/HtmlFormPage.h"
#include "frontend/YesNoWords.h"
#include "util/SpawnedProcess.h"
#include "util/TextCompare.h"

namespace wendra::cli {
namespace {

using Button = CConsoleFrontEnd::Choice;

// Yes and No take the language's word, initial and capital, with its plain word and the English
// "yes"/"y" or "no"/"n" as further words. Every other button is English only, and an unknown
// button type gives a single OK.
std::vector<Button> ButtonsOf(int type, const frontend::CYesNoWords& words) {
    const auto yes = [&] {
        return Button{std::string(words.yes.word),
                      std::string(words.yes.initial),
                      std::string(words.yes.capital),
                      {std::string(words.yes.plain), "yes", "y"},
                      MessageBoxAnswer::Yes};
    };
    const auto no = [&] {
        return Button{std::string(words.no.word),
                      std::string(words.no.initial),
                      std::string(words.no.capital),
                      {std::string(words.no.plain), "no", "n"},
                      MessageBoxAnswer::No};
    };
    // The initial is the first letter and the capital is that letter shifted into the upper-case
    // range, so "cancel" gives "c" and "C" with no further words; every caller passes a lower-case
    // word.
    const auto english = [](const char* word, int answer) {
        const std::string initial(1, word[0]);
        return Button{word, initial, std::string(1, static_cast<char>(word[0] - 'a' + 'A')), {}, answer};
    };
    switch (type & MessageBoxType::ButtonMask) {
        case MessageBoxType::OkCancel:
            return {english("ok", MessageBoxAnswer::Ok), english("cancel", MessageBoxAnswer::Cancel)};
        case MessageBoxType::AbortRetryIgnore:
            return {english("abort", MessageBoxAnswer::Abort), english("retry", MessageBoxAnswer::Retry),
                    english("ignore", MessageBoxAnswer::Ignore)};
        case MessageBoxType::YesNoCancel:
            return {yes(), no(), english("cancel", MessageBoxAnswer::Cancel)};
        case MessageBoxType::YesNo:
            return {yes(), no()};
        case MessageBoxType::RetryCancel:
            return {english("retry", MessageBoxAnswer::Retry), english("cancel", MessageBoxAnswer::Cancel)};
        default:
            return {english("ok", MessageBoxAnswer::Ok)};
    }
}

// The masked default bits shifted right by 8 give the index, so a masked value of 0x100 picks the
// second button. An index past the last button falls back to the first.
std::size_t DefaultIndex(int type, std::size_t count) {
    const std::size_t index = static_cast<std::size_t>((type & MessageBoxType::DefaultButtonMask) >> 8);
    return index < count ? index : 0;
}

// These three answers are the ones counted in refusals_.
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

// "[Y/n]": the initials of the buttons, the default one capitalised.
std::string Choices(std::span<const Button> buttons, std::size_t defaultIndex) {
    std::string text = "[";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i != 0) text += '/';
        text += i == defaultIndex ? buttons[i].capital : buttons[i].initial;
    }
    return text + "]";
}

// The button a typed line names; nullptr when it names none. The language's own words and
// initials come first, then the other words a button takes.
const Button* Match(std::span<const Button> buttons, std::string_view line) {
    // Trimming and lower-casing first means " YES " still matches "yes".
    const std::string typed = ToLowerAscii(Trim(line));
    for (const Button& button : buttons) {
        if (typed == button.word || typed == button.initial || typed == button.capital) return &button;
    }
    for (const Button& button : buttons) {
        for (const std::string& other : button.others) {
            // Empty entries in `others` never match, so an empty plain word cannot make a line
            // choose a button here.
            if (!other.empty() && typed == other) return &button;
        }
    }
    return nullptr;
}

}  // namespace

// in_ and screen_ are kept as references and must outlive the front end.
CConsoleFrontEnd::CConsoleFrontEnd(CLineInput& in, CConsoleScreen& screen, Settings settings)
    : in_(in), screen_(screen), settings_(std::move(settings)) {}

std::vector<std::string> CConsoleFrontEnd::TakeShownTexts() {
    std::vector<std::string> texts;
    // Swapping leaves shownTexts_ empty, so each text is returned by one call only.
    texts.swap(shownTexts_);
    return texts;
}

void CConsoleFrontEnd::SetLanguage(std::string_view language) {
    // Until this is called, words_ is null and ShowMessageBox uses the English words.
    words_ = &frontend::CYesNoWords::For(language);
}

int CConsoleFrontEnd::ShowMessageBox(int type, const std::string& text, const std::string& caption) {
    // The text is recorded before anything else, so single-button messages and preset answers
    // appear in TakeShownTexts too.
    shownTexts_.push_back(text);
    const std::vector<Button> buttons =
        ButtonsOf(type, words_ != nullptr ? *words_ : frontend::CYesNoWords::English());
    std::string question = caption.empty() ? text : caption + ": " + text;
    if (buttons.size() == 1) {
        in_.DropInterrupts();
        screen_.ClearStatus();
        // Nothing to answer: a message, with the problems on the error stream.
        const int icon = type & MessageBoxType::IconMask;
        const bool toError = icon == MessageBoxType::IconError || icon == MessageBoxType::IconExclamation;
        // Flushing the output stream first keeps earlier output ahead of the error line when both
        // reach the same terminal.
        if (toError) screen_.Out() << std::flush;
        (toError ? screen_.Err() : screen_.Out()) << question << '\n' << std::flush;
        return buttons[0].answer;
    }
    const std::size_t defaultIndex = DefaultIndex(type, buttons.size());
    // A value equal to the button count means "read an answer"; any smaller value is the index of
    // a preset answer.
    std::size_t unasked = buttons.size();
    // --yes is checked first, so it wins over the refusal without a person.
    if (settings_.assumeYes) {
        unasked = AgreeingIndex(buttons);
    } else if (refuseWithoutPerson_ && !in_.IsTerminal()) {
        unasked = RefusingIndex(buttons, defaultIndex);
    }
    // The interrupt answer is fixed before asking: the agreeing button while
    // SetInterruptAnswersYes is on, else the refusing one.
    const std::size_t interrupted =
        interruptAnswersYes_ ? AgreeingIndex(buttons) : RefusingIndex(buttons, defaultIndex);
    const int answer = Ask(question, buttons, defaultIndex, interrupted, unasked);
    // Refusals are counted whether they were typed, preset or caused by the end of input.
    if (IsRefusal(answer)) ++refusals_;
    // Only the refusal preset by SetRefuseWithoutPerson prints the note, because --yes excludes it
    // and a count of `unasked` means nothing was preset.
    if (unasked < buttons.size() && !settings_.assumeYes && !refusalNote_.empty())
        screen_.Prompt() << refusalNote_ << '\n' << std::flush;
    return answer;
}

int CConsoleFrontEnd::AskChoice(const std::string& question, std::span<const Choice> choices,
                                std::size_t defaultIndex, std::size_t interruptIndex) {
    return Ask(question, choices, defaultIndex, interruptIndex, choices.size());
}

int CConsoleFrontEnd::Ask(const std::string& question, std::span<const Choice> buttons,
                          std::size_t defaultIndex, std::size_t interruptIndex, std::size_t unasked) {
    in_.DropInterrupts();
    screen_.ClearStatus();
    // Pending output is flushed so that it appears above the question rather than after it.
    screen_.Out() << std::flush;
    std::ostream& stream = screen_.Prompt();
    // For OK/Cancel with default index 1, the prompt reads "question [o/C] ".
    stream << question << ' ' << Choices(buttons, defaultIndex) << ' ';

    auto answerWith = [&](std::size_t index, bool echo) {
        if (echo) stream << buttons[index].word;
        stream << '\n' << std::flush;
        return buttons[index].answer;
    };
    // A preset answer is echoed because nobody typed it.
    if (unasked < buttons.size()) return answerWith(unasked, true);
    stream << std::flush;

    // A person's typing is echoed by the terminal; a script's answer is shown here.
    const bool echo = !in_.IsTerminal();
    std::string line;
    for (;;) {
        switch (in_.ReadLine(line, false)) {
            case CLineInput::ReadResult::kLine: {
                // An empty or all-blank line takes the default button.
                if (Trim(line).empty()) {
                    if (echo) stream << buttons[defaultIndex].word << '\n' << std::flush;
                    return buttons[defaultIndex].answer;
                }
                if (const Button* chosen = Match(buttons, line)) {
                    // The index is recovered from the pointer's distance to the start of the span.
                    if (echo) return answerWith(static_cast<std::size_t>(chosen - buttons.data()), true);
                    return chosen->answer;
                }
                // An unmatched line repeats the hint and the loop reads again, so a script must
                // eventually give a valid word or end.
                if (echo) stream << Trim(line) << '\n';
                stream << Choices(buttons, defaultIndex) << ' ' << std::flush;
                break;
            }
            case CLineInput::ReadResult::kEnd:
                // Nobody can answer any more: the default, as a closed box would.
                return answerWith(defaultIndex, echo);
            case CLineInput::ReadResult::kInterrupted:
                // An interrupt index out of range falls back to the default. The word is always
                // echoed because the terminal shows nothing for a signal.
                return answerWith(interruptIndex < buttons.size() ? interruptIndex : defaultIndex, true);
        }
    }
}

// Runs the opener with the page path and waits for it. Success needs both a successful start and a
// zero exit status.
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
    // An empty request title is shown as "Wendra".
    const std::string title = request.title.empty() ? std::string("Wendra") : request.title;
    std::filesystem::path page;
    std::string error;
    // When the page cannot be written, the error is printed and the dialog reports false;
    // lastPage_ keeps the previous page.
    if (!frontend::CHtmlFormPage::Write(request, settings_.pageFolder, page, error)) {
        screen_.PrintError("wendra-cli: " + title + ": " + error);
        return false;
    }
    lastPage_ = page;
    screen_.PrintLine(title + ": file://" + page.string());
    // A failed browser start is only reported; the dialog still returns true because the page path
    // has been printed.
    if (settings_.desktop && !OpenInBrowser(page))
        screen_.PrintError("wendra-cli: " + settings_.opener +
                           " could not open the page; open it in a browser");

    if (in_.IsTerminal()) {
        in_.DropInterrupts();
        const std::string caption = request.backCaption.empty() ? std::string("Back") : request.backCaption;
        screen_.Prompt() << caption << " [Enter] " << std::flush;
        std::string line;
        // On end of input or an interrupt, a line break is printed so that later output starts on
        // a fresh line.
        if (in_.ReadLine(line, false) != CLineInput::ReadResult::kLine)
            screen_.Prompt() << '\n' << std::flush;
        // The browser has loaded the page by now; it holds a ticket and need not stay.
        std::error_code ignored;
        std::filesystem::remove(page, ignored);
    } else if (!frontend::CHtmlFormPage::RemoveLater(page, settings_.pageLifetime)) {
        screen_.PrintError("wendra-cli: " + page.string() + " holds a ticket; delete it once it is open");
    }
    return true;
}

// The code is ignored. Several calls collapse into one pending flag until TakeUpdatePending clears
// it.
bool CConsoleFrontEnd::PostUpdate(int) {
    updatePending_.store(true);
    waiter_.Notify();
    return true;
}

bool CConsoleFrontEnd::CloseApplication() {
    // The flag is stored before the notification, so a woken render loop already sees the close
    // request.
    closeRequested_.store(true);
    waiter_.Notify();
    return true;
}

}  // namespace wendra::cli
