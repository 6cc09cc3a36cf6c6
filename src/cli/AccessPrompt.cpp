/*
 * Runs terminal dialogues for access data. It reads the current values from the application data,
 * asks for each value through Ask and stores each answer before asking for the next. Labels come
 * from translated texts by key, with the given fallback text. Any result other than kDone ends the
 * dialogue at once, and values stored before that point stay stored.
 */
#include "cli/AccessPrompt.h"

#include <ostream>

#include "cli/ConsoleScreen.h"
#include "cli/LineInput.h"
#include "core/IApplicationDataForView.h"

namespace wendra::cli {

std::string CAccessPrompt::Text(std::uint32_t key, std::string_view fallback) {
    std::string text;
    data_.GetText(key, text, fallback);
    return text;
}

CAccessPrompt::Result CAccessPrompt::Ask(std::uint32_t key, std::string_view fallback, std::string& value,
                                         bool hidden) {
    // Discards interrupts from before this prompt, so that only a Ctrl-C during this read
    // interrupts it.
    in_.DropInterrupts();
    screen_.ClearStatus();
    // Flushes normal output first so the prompt appears after anything already written.
    screen_.Out() << std::flush;
    std::ostream& out = screen_.Prompt();
    out << Text(key, fallback);
    // Shows the current value as the default; a hidden value is never shown.
    if (!hidden && !value.empty()) out << " [" << value << "]";
    out << ": " << std::flush;
    std::string line;
    switch (in_.ReadLine(line, hidden)) {
        case CLineInput::ReadResult::kLine:
            // An empty line keeps a shown value, but at a hidden prompt it is taken as given,
            // which stores an empty password.
            if (!line.empty() || hidden) value = line;
            return Result::kDone;
        case CLineInput::ReadResult::kEnd:
            // Ends the unfinished prompt line so later output starts on a fresh line.
            out << '\n' << std::flush;
            return Result::kEnded;
        case CLineInput::ReadResult::kInterrupted:
            break;
    }
    out << '\n' << std::flush;
    return Result::kInterrupted;
}

CAccessPrompt::Result CAccessPrompt::AskAccessData(bool all) {
    std::string company;
    std::string user;
    std::string password;
    data_.GetCompanyId(company);
    data_.GetUserName(user);
    data_.GetPassword(password);
    // Without `all`, nothing is asked when all three values are already set.
    if (!all && !company.empty() && !user.empty() && !password.empty()) return Result::kDone;

    screen_.ClearStatus();
    screen_.Prompt() << Text(12427, "*Zugangsdaten") << '\n';
    Result result = Result::kDone;
    if (all || company.empty()) {
        if ((result = Ask(10104, "*Firmenkennung", company, false)) != Result::kDone) return result;
        data_.SetCompanyId(company);
    }
    if (all || user.empty()) {
        if ((result = Ask(5220, "*Benutzername", user, false)) != Result::kDone) return result;
        data_.SetUserName(user);
    }
    if (all || password.empty()) {
        // The stored password is never offered as a default; the hidden prompt starts from empty.
        password.clear();
        if ((result = Ask(391, "*Passwort", password, true)) != Result::kDone) return result;
        data_.SetPassword(password);
    }
    return Result::kDone;
}

CAccessPrompt::Result CAccessPrompt::AskInternetAccessData() {
    std::string user;
    std::string password;
    data_.GetInternetUserName(user);
    screen_.ClearStatus();
    screen_.Prompt() << Text(9694, "*Internet Zugangsdaten") << '\n';
    Result result = Ask(5220, "*Benutzername", user, false);
    if (result != Result::kDone) return result;
    data_.SetInternetUserName(user);
    // The internet password is always asked afresh and is never read from the data first.
    if ((result = Ask(391, "*Passwort", password, true)) != Result::kDone) return result;
    data_.SetInternetPassword(password);
    return Result::kDone;
}

}  // namespace wendra::cli
