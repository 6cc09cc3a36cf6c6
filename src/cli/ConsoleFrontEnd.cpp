#include "cli/ConsoleFrontEnd.h"

#include <istream>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "core/IApplicationViewForControl.h"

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

std::string Lower(std::string_view text) {
    std::string lower;
    for (const char c : text)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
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
    std::string typed = Lower(line);
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\r' || typed.back() == '\t'))
        typed.pop_back();
    const std::size_t start = typed.find_first_not_of(" \t");
    typed = start == std::string::npos ? std::string() : typed.substr(start);
    for (const Button& button : buttons) {
        if (typed == button.word || (typed.size() == 1 && typed[0] == button.word[0])) return &button;
    }
    return nullptr;
}

}  // namespace

CConsoleFrontEnd::CConsoleFrontEnd(std::istream& in, std::ostream& out, std::ostream& err, bool interactive)
    : in_(in), out_(out), err_(err), interactive_(interactive) {}

int CConsoleFrontEnd::ShowMessageBox(int type, const std::string& text, const std::string& caption) {
    const int icon = type & MessageBoxType::IconMask;
    std::ostream& stream =
        (icon == MessageBoxType::IconError || icon == MessageBoxType::IconExclamation) ? err_ : out_;
    if (!caption.empty()) stream << caption << ": ";
    stream << text;

    const std::span<const Button> buttons = ButtonsOf(type);
    const std::size_t defaultIndex = DefaultIndex(type, buttons.size());
    if (buttons.size() == 1) {
        stream << '\n' << std::flush;
        return buttons[0].answer;
    }
    stream << ' ' << Choices(buttons, defaultIndex) << ' ';
    if (!interactive_) {
        stream << buttons[defaultIndex].word << '\n' << std::flush;
        return buttons[defaultIndex].answer;
    }
    stream << std::flush;
    std::string line;
    while (std::getline(in_, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) return buttons[defaultIndex].answer;
        if (const Button* chosen = Match(buttons, line)) return chosen->answer;
        stream << Choices(buttons, defaultIndex) << ' ' << std::flush;
    }
    // The input ended: take the default, as a closed box would.
    stream << '\n' << std::flush;
    return buttons[defaultIndex].answer;
}

bool CConsoleFrontEnd::ShowHtmlDialog(const CHtmlDialogRequest& request) {
    err_ << "wendra-cli: " << (request.title.empty() ? std::string("web page") : request.title)
         << ": web pages cannot be shown in the console yet\n"
         << std::flush;
    return false;
}

bool CConsoleFrontEnd::PostUpdate(int) {
    updatePending_.store(true);
    return true;
}

bool CConsoleFrontEnd::CloseApplication() {
    closeRequested_.store(true);
    return true;
}

}  // namespace wendra::cli
