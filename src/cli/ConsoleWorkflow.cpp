/*
 * Drives one console run through its stages: log in (asking at a terminal if there is one), choose
 * the contents, set the folder and start the worker, then watch it until it ends. Each stage
 * returns an exit code, and Run stops at the first that is not Finished. OnSignal only sets atomic
 * flags and wakes the update waiter; the stages poll SignalPending, and Monitor acts on the flags
 * on its own loop. PrintMessages runs after each controller call. It drops lines a box already
 * showed and holds back or filters the worker's lines (update available, check text, done lines),
 * so the output follows the order of events.
 */
#include "cli/ConsoleWorkflow.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>

#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "cli/AccessPrompt.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ConsoleMessages.h"
#include "cli/ConsoleScreen.h"
#include "cli/LineInput.h"
#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/IApplicationViewForControl.h"
#include "core/LoginResult.h"
#include "core/WendraVariantData.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/ErrorContextReader.h"
#include "frontend/LoginPolicy.h"
#include "frontend/StatusLine.h"
#include "frontend/VariantChoice.h"
#include "util/FormatSize.h"
#include "util/SafeFormat.h"

namespace wendra::cli {

using frontend::CProgressValues;
using frontend::CVariantChoice;

namespace {

// An absolute, tidy form of a folder given on the command line.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    // If the absolute path cannot be built, the folder is kept as given.
    if (error) path = folder;
    std::string text = path.lexically_normal().string();
    // Trailing slashes are cut, but a lone "/" stays. Example: "dl/" becomes "/home/u/dl/" after
    // normalising and then "/home/u/dl".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

CConsoleWorkflow::CConsoleWorkflow(IApplicationControlForView& control, IApplicationDataForView& data,
                                   CWendraView& view, CConsoleMessages& messages, CConsoleFrontEnd& frontEnd,
                                   CLineInput& in, CConsoleScreen& screen, const CConsoleOptions& options)
    : control_(control),
      data_(data),
      view_(view),
      messages_(messages),
      frontEnd_(frontEnd),
      in_(in),
      screen_(screen),
      options_(options),
      retry_(options.tries) {}

std::string CConsoleWorkflow::Text(std::uint32_t key, std::string_view fallback) {
    std::string text;
    data_.GetText(key, text, fallback);
    return text;
}

void CConsoleWorkflow::OnSignal(int signal) {
    // Only stores flags and wakes the waiter, leaving the work to the loops. SIGWINCH asks for a
    // redraw, SIGTERM for a stop that keeps the download, and any other signal counts as an
    // interrupt.
    if (signal == SIGWINCH)
        resizePending_.store(true);
    else if (signal == SIGTERM)
        terminatePending_.store(true);
    else
        interruptPending_.store(true);
    frontEnd_.GetUpdateWaiter().Notify();
}

void CConsoleWorkflow::PrintMessages() {
    // Each text a box already showed cancels one equal message below and is then used up. A text
    // shown once therefore hides only one repeat.
    std::vector<std::string> shown = frontEnd_.TakeShownTexts();
    for (auto& [level, line] : messages_.Take()) {
        const auto same = std::find(shown.begin(), shown.end(), line);
        if (same != shown.end()) {
            shown.erase(same);  // the box said it already
            continue;
        }
        if (line.empty()) continue;
        // Before any work step appears, the "update available" line is held back. It is printed
        // just before the first work line, and it is never printed if no work follows.
        if (!workSeen_ && !availableLine_.empty() && line == availableLine_) {
            availableHeld_ = true;
            continue;
        }
        if (std::find(workTexts_.begin(), workTexts_.end(), line) != workTexts_.end()) {
            workSeen_ = true;
            if (availableHeld_) {
                availableHeld_ = false;
                screen_.PrintLine(availableLine_);
                printed_.push_back(availableLine_);
            }
        }
        // Said once per content, with its name, as the check of each begins.
        if (!checkText_.empty() && line == checkText_) continue;
        // Before any work, the worker's completion lines for installations already in place are
        // skipped; NameInstallFolders names those in its own words.
        if (!workSeen_ && std::find(doneLines_.begin(), doneLines_.end(), line) != doneLines_.end()) continue;
        // A message with a pending report is replaced by a description built from its code, its
        // detail and the folder context.
        if (const std::optional<CConsoleMessages::Report> report = messages_.TakeReport(line))
            line = frontend::CErrorWords::Describe(report->code, report->detail, ErrorContext(report->code),
                                                   line);
        if (CConsoleMessages::IsProblem(level))
            screen_.PrintError(line);
        else
            screen_.PrintLine(line);
        // printed_ later lets PrintStopped and NameInstallFolders avoid saying again what is
        // already on the screen.
        printed_.push_back(std::move(line));
    }
}

int CConsoleWorkflow::Quit() {
    // Nothing runs yet: the controller lets the program close without asking.
    control_.QueryExit();
    // Messages that the exit query produced are still printed before the run ends as Aborted.
    PrintMessages();
    return ExitCode::Aborted;
}

int CConsoleWorkflow::Run() {
    // --forgot-password replaces the whole run: no login, no choice and no download.
    if (options_.forgotPassword) return ForgotPassword();

    int code = LogIn();
    if (code != ExitCode::Finished) return code;
    if ((code = ChooseVariants()) != ExitCode::Finished) return code;
    if ((code = StartDownload()) != ExitCode::Finished) return code;
    return Monitor();
}

int CConsoleWorkflow::ForgotPassword() {
    bool offered = false;
    // An installation that cannot answer and one that answers "not offered" both end as a usage
    // error.
    if (!data_.HasPasswordForgotten(offered) || !offered) {
        UsageError(
            "wendra-cli: --forgot-password: this installation offers no page for a forgotten password");
        return ExitCode::Usage;
    }
    const int code = control_.ForgotPassword();
    PrintMessages();
    if (code == LoginResult::Ok) return ExitCode::Finished;
    view_.ShowLoginError(code);
    PrintMessages();
    return ExitCode::LoginFailed;
}

int CConsoleWorkflow::LogIn() {
    // The proxy credentials from the options are set before any login, so the first attempt
    // already uses them.
    if (options_.proxyUser) data_.SetInternetUserName(*options_.proxyUser);
    if (options_.proxyPassword) data_.SetInternetPassword(*options_.proxyPassword);

    CAccessPrompt prompt(data_, in_, screen_);
    // Only a person at the terminal is asked; a script passes everything as options.
    bool canAsk = in_.IsTerminal();
    // Maps a prompt result to go on or quit. End of input stops further questions but goes on to
    // the login; an interrupt quits.
    auto asked = [&](CAccessPrompt::Result result) {
        if (result == CAccessPrompt::Result::kEnded) canAsk = false;
        return result != CAccessPrompt::Result::kInterrupted;
    };

    // The first prompt passes false and the prompts after a failed login pass true.
    if (canAsk && !asked(prompt.AskAccessData(false))) return Quit();
    using Next = frontend::CLoginPolicy::Next;
    frontend::CLoginPolicy policy;
    for (;;) {
        // Signals are checked before and after Login, so an interrupt during a slow login quits
        // instead of being reported as a failure.
        if (SignalPending()) return Quit();
        const int code = control_.Login();
        if (SignalPending()) return Quit();
        PrintMessages();
        // The policy turns the login code into the next step: go on, fail, or ask again for the
        // access data or the internet (proxy) access data.
        const Next next = policy.After(code);
        if (next == Next::kGoOn) return ExitCode::Finished;

        view_.ShowLoginError(code);
        PrintMessages();
        // Without a terminal, a login that lacks access data gets one line naming every option
        // still missing.
        if (!canAsk && code == LoginResult::MissingAccessData) NameMissingAccessData();
        if (!canAsk || next == Next::kFailed) return ExitCode::LoginFailed;
        const CAccessPrompt::Result result = next == Next::kAskInternetAccessData
                                                 ? prompt.AskInternetAccessData()
                                                 : prompt.AskAccessData(true);
        if (!asked(result)) return Quit();
        // When this prompt met end of input, nothing new was entered, so the loop stops instead of
        // trying the same data again.
        if (!canAsk) return ExitCode::LoginFailed;
    }
}

void CConsoleWorkflow::NameMissingAccessData() {
    std::string value;
    std::string missing;
    // Example: when only the user name is known, the line reads "give the company id with -A ID;
    // the password with WENDRA_PASSWORD, -P PASS or -E HEX".
    auto add = [&missing](const char* what) { missing += (missing.empty() ? "" : "; ") + std::string(what); };
    if (!data_.GetCompanyId(value) || value.empty()) add("the company id with -A ID");
    if (!data_.GetUserName(value) || value.empty()) add("the user name with -U NAME");
    if (!data_.GetPassword(value) || value.empty())
        add("the password with WENDRA_PASSWORD, -P PASS or -E HEX");
    if (missing.empty()) return;
    const std::string line = "wendra-cli: no terminal to ask; give " + missing;
    screen_.PrintError(line);
    theNotificationHandler.Notify(line, LogLevel::Info);
}

void CConsoleWorkflow::PrintOffer(const CVariantChoice& choice) {
    screen_.PrintLine(Text(14780, "*Inhalt"));
    // The brackets show the mode: "(x)" for a single choice and "[x]" for several. A fixed entry
    // is always shown ticked, and the name is added in parentheses when it differs from the text.
    const char* open = choice.IsSingleMode() ? "(" : "[";
    const char* close = choice.IsSingleMode() ? ")" : "]";
    for (const CVariantChoice::Offered& entry : choice.GetOffered()) {
        if (!entry.visible) continue;
        std::string line =
            std::string("  ") + open + (entry.checked || entry.fixed ? "x" : " ") + close + " " + entry.text;
        if (entry.text != entry.name) line += " (" + entry.name + ")";
        screen_.PrintLine(line);
    }
    const std::string total = CVariantChoice::GetTotalText(data_);
    screen_.PrintLine(total);
    // The notice is written for the window: its total is said above, and its request to tick the
    // contents has no box to tick here.
    const std::string selectRequest = Text(14935, "");
    std::string notice;
    std::size_t from = 0;
    const std::string text = CVariantChoice::GetNoticeText(data_);
    // Splits the notice at newlines, skips the line equal to the total printed above and swaps the
    // request to tick boxes for kChooseWithOption. Example: "A\nB\n" gives "A", "B" and a final
    // empty line, because from reaches text.size() once more.
    while (from <= text.size() && !text.empty()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        if (line == total) continue;
        if (!selectRequest.empty() && line == selectRequest) line = kChooseWithOption;
        notice += (notice.empty() ? "" : "\n") + line;
    }
    if (!notice.empty()) {
        const std::string caption = CVariantChoice::GetNoticeCaption(data_);
        if (!caption.empty()) screen_.PrintLine(caption + ":");
        screen_.PrintLine(notice);
    }
}

int CConsoleWorkflow::ChooseVariants() {
    std::vector<std::string> configured;
    data_.GetVariants(configured);
    // With one variant there is nothing to choose, but every name given with --variant must still
    // be one of the configured variants.
    if (!data_.HasSeveralVariants()) {
        for (const std::string& name : options_.variants) {
            if (std::find(configured.begin(), configured.end(), name) == configured.end()) {
                UsageError("wendra-cli: no content '" + name + "' on offer");
                return ExitCode::Usage;
            }
        }
        return ExitCode::Finished;
    }

    control_.PrepareVariants();
    PrintMessages();
    if (SignalPending()) return Quit();
    CVariantChoice choice;
    if (!choice.Build(data_)) {
        // A required content without any update: nothing is chosen, as on the variants page.
        if (options_.variants.empty()) return ExitCode::Finished;
        screen_.PrintError(Text(14532, "* Keine Downloads verfügbar"));
        return ExitCode::NothingToDownload;
    }
    std::string error;
    // Names the choice cannot accept fail here, followed by a list of the visible names so that
    // the option can be corrected.
    if (!choice.Choose(options_.variants, error)) {
        UsageError("wendra-cli: " + error);
        std::string names;
        for (const CVariantChoice::Offered& entry : choice.GetOffered()) {
            if (entry.visible) names += (names.empty() ? "" : ", ") + entry.name;
        }
        UsageError("wendra-cli: on offer: " + (names.empty() ? std::string("nothing") : names));
        return ExitCode::Usage;
    }
    // When the choice needs no decision, nothing is printed or stored.
    if (!choice.IsNeeded()) return ExitCode::Finished;

    // The selection goes to the data before the offer is printed, so the total read from the data
    // matches it.
    data_.SetSelectedVariants(choice.GetSelection());
    PrintOffer(choice);
    if (choice.IsBlocked()) {
        UsageError("wendra-cli: choose at least one of the optional contents with --variant NAME");
        return ExitCode::Usage;
    }
    if (choice.NeedsQuestion(data_.GetSelectedVariantCount())) {
        const int answer =
            view_.MessageBox(MessageBoxType::YesNo | MessageBoxType::IconExclamation, choice.GetQuestion());
        // A no to the question aborts the run; a signal during the question quits instead, so that
        // the messages are printed.
        if (answer != MessageBoxAnswer::Yes) return SignalPending() ? Quit() : ExitCode::Aborted;
    }
    return SignalPending() ? Quit() : ExitCode::Finished;
}

int CConsoleWorkflow::StartDownload() {
    control_.PrepareSelectedVariants();
    // A signal cancelled the requests: that is no lack of downloads.
    if (SignalPending()) return Quit();
    if (!control_.HasDownload()) {
        theNotificationHandler.Notify(Text(14532, "* Keine Downloads verfügbar"), LogLevel::Warning);
        PrintMessages();
        return ExitCode::NothingToDownload;
    }
    int level = 0;
    if (data_.GetOfferedLevel(level)) {
        // Shown once the worker has work: an installation already on disk is named differently.
        availableLine_ = SafeFormat(Text(14538, "* Update mit Stand %d verfügbar."), level);
        // Only noted here: PrintMessages holds this line back until work begins.
        theNotificationHandler.Notify(availableLine_, LogLevel::Step);
    }
    PrintMessages();

    std::string folder;
    if (options_.folder)
        folder = AbsoluteFolder(*options_.folder);
    else
        data_.GetDownloadFolder(folder);
    if (folder.empty()) {
        UsageError("wendra-cli: no download folder known: name one with --folder DIR");
        return ExitCode::Usage;
    }
    screen_.PrintLine(Text(13880, "*Downloadordner") + ": " + folder);
    // Only a folder given with --folder is created; a folder taken from the data is used as it is.
    if (options_.folder && !CreateMissingFolder(folder)) return ExitCode::Failed;

    // Comparing this count with the count afterwards tells a refused disk-space question (Aborted)
    // from any other refusal of the folder (Failed).
    const int refusals = frontEnd_.GetRefusals();
    // A script cannot weigh a full disk: without a person, the disk-space question is answered no.
    frontEnd_.SetRefuseWithoutPerson(
        true, in_.IsTerminal() || options_.assumeYes ? std::string() : SpaceNote(folder));
    // Setting the folder may raise the disk-space question, so refusing without a person is
    // switched on for this call only.
    const bool accepted = data_.SetDownloadFolder(folder);
    frontEnd_.SetRefuseWithoutPerson(false);
    PrintMessages();
    if (SignalPending()) return Quit();
    if (!accepted) return frontEnd_.GetRefusals() > refusals ? ExitCode::Aborted : ExitCode::Failed;

    // The work texts and done lines must be known before the worker starts, because PrintMessages
    // filters its first messages by them.
    NoteWorkTexts();
    int step = 0;
    std::string text;
    if (data_.GetStep(step) && data_.GetStepText(step, text) && !text.empty())
        theNotificationHandler.Notify(text, LogLevel::Step);
    // Lines printed before the download do not count for PrintStopped or NameInstallFolders.
    printed_.clear();
    if (!control_.StartDownload()) {
        PrintMessages();
        return ExitCode::Failed;
    }
    return ExitCode::Finished;
}

void CConsoleWorkflow::ShowProgress() {
    const auto now = now_();
    const CProgressValues values = status_.Read(data_, view_, now);
    // The worker notifies before it moves on, so every message of what these values show is
    // collected by now: printed first, they keep the order in which things happened.
    PrintMessages();
    // Choosing the folder is no step of the worker's, and a fault speaks through its message.
    if (values.step == Step::SelectFolder || values.step == Step::Faulted) return;
    // Nothing was done: the end names what is installed instead.
    if (values.step == Step::Done && !workSeen_) return;
    // The check is announced once per variant, with its name, because PrintMessages drops the
    // worker's own check text.
    if (values.step == Step::Verify && !checkText_.empty() && !values.variant.empty() &&
        std::find(checked_.begin(), checked_.end(), values.variant) == checked_.end()) {
        checked_.push_back(values.variant);
        const std::string line = values.variant + ": " + checkText_;
        screen_.PrintLine(line);
        printed_.push_back(line);
    }
    if (screen_.IsTerminal()) {
        // The time of the first status line starts the period in which the hint "p: pause" is
        // shown.
        if (!statusSince_) statusSince_ = now;
        std::string note;
        if (data_.GetState() == State::Paused)
            note = in_.IsTerminal() ? "paused, p: resume" : "paused";
        else if (in_.IsTerminal() && !keyUsed_ && now - *statusSince_ < kKeyHintTime)
            note = "p: pause";
        // "paused" says more than the sizes; the key's hint less than anything.
        const bool paused = data_.GetState() == State::Paused;
        // The composer holds copies of the values and the note, so Redraw can fit the same status
        // to a new width.
        screen_.SetStatus([values, note, paused](std::size_t columns) {
            return frontend::CStatusLine::Fit(values, columns, note, paused);
        });
        // The last state stays on the screen.
        if (values.step == Step::Done && shownStep_ != Step::Done && screen_.OutIsTerminal()) {
            // When standard output is the terminal, the final status is printed once as a lasting
            // line. Otherwise the live line is simply left where it is.
            shownStep_ = Step::Done;
            screen_.ClearStatus();
            screen_.PrintLine(values.Compose());
        } else if (values.step == Step::Done) {
            screen_.KeepStatus();
        }
    }
    if (!screen_.OutIsTerminal() && (values.step != shownStep_ || values.variant != shownVariant_)) {
        // One line per step and variant.
        shownStep_ = values.step;
        shownVariant_ = values.variant;
        // Example: Download of A, Download of B, then Verify of B print three lines; repeated
        // reads with the same step and variant print none.
        screen_.PrintLine(values.Compose());
    }
}

void CConsoleWorkflow::NoteWorkTexts() {
    workTexts_.clear();
    for (const int step : {Step::Download, Step::Decrypt, Step::Verify, Step::Unpack}) {
        std::string text;
        if (data_.GetStepText(step, text) && !text.empty()) workTexts_.push_back(std::move(text));
    }
    checkText_.clear();
    data_.GetStepText(Step::Verify, checkText_);
    // The lines the worker ends with: a run that did nothing names the installations itself.
    doneLines_.clear();
    const std::string format =
        Text(14524, "*Download abgeschlossen. Die Installation steht im Ordner „%s“ zur Verfügung.");
    std::vector<std::string> names;
    data_.GetSelectedVariantsOrDefault(names);
    // SelectVariant moves the data's current variant to read each install folder, so the variant
    // that was current is put back afterwards.
    const std::string current = data_.GetCurrentVariantData().GetName();
    for (const std::string& name : names) {
        data_.SelectVariant(name);
        std::string folder;
        if (data_.GetInstallFolder(folder) && !folder.empty())
            doneLines_.push_back(SafeFormat(format, folder));
    }
    data_.SelectVariant(current);
}

void CConsoleWorkflow::UsageError(const std::string& line) {
    screen_.PrintError(line);
    theNotificationHandler.Notify(line, LogLevel::Info);
}

void CConsoleWorkflow::PrintStopped() {
    int level = 0;
    if (!data_.GetOfferedLevel(level)) return;
    const std::string line =
        SafeFormat(Text(14526, "*Download der Installation mit Update %d unterbrochen"), level);
    // A pause before the stop may have said it already.
    if (!printed_.empty() && printed_.back() == line) return;
    screen_.PrintLine(line);
    printed_.push_back(line);
    theNotificationHandler.Notify(line, LogLevel::Info);
}

void CConsoleWorkflow::NameInstallFolders() {
    std::vector<std::string> names;
    data_.GetSelectedVariantsOrDefault(names);
    const std::string format =
        Text(14524, "*Download abgeschlossen. Die Installation steht im Ordner „%s“ zur Verfügung.");
    for (const std::string& name : names) {
        data_.SelectVariant(name);
        std::string folder;
        if (!data_.GetInstallFolder(folder) || folder.empty()) continue;
        // When no work was seen in this run, the installation was already in its folder before it.
        if (!workSeen_) {
            const std::string& shown = data_.GetCurrentVariantData().GetDisplayText();
            screen_.PrintLine((shown.empty() ? name : shown) + " is already installed in \"" + folder + "\"");
            continue;
        }
        // A folder already named in any printed line, such as the worker's own completion line, is
        // not named again.
        const bool named = std::any_of(printed_.begin(), printed_.end(), [&folder](const std::string& line) {
            return line.find(folder) != std::string::npos;
        });
        if (!named) {
            const std::string line = SafeFormat(format, folder);
            screen_.PrintLine(line);
            printed_.push_back(line);
        }
    }
}

bool CConsoleWorkflow::CreateMissingFolder(const std::string& folder) {
    std::error_code error;
    // A symlink counts as existing even when its target is missing, and is then left alone. A
    // failed status check reads as not existing, and creation is tried.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return true;
    // A false result without an error means the folder appeared in the meantime, which also counts
    // as success.
    if (!std::filesystem::create_directories(folder, error) && error) {
        screen_.PrintError("wendra-cli: cannot create the download folder \"" + folder +
                           "\": " + error.message());
        theNotificationHandler.Notify(
            "cannot create the download folder \"" + folder + "\": " + error.message(), LogLevel::Info);
        return false;
    }
    screen_.PrintLine("Created the download folder " + folder);
    theNotificationHandler.Notify("download folder created: " + folder, LogLevel::Info);
    return true;
}

frontend::CErrorContext CConsoleWorkflow::ErrorContext(int code) {
    frontend::CErrorContext context = frontend::CErrorContextReader::Read(data_, code);
    // When the data know no download folder, the folder from --folder fills the context.
    if (context.downloadFolder.empty() && options_.folder) {
        context.downloadFolder = AbsoluteFolder(*options_.folder);
        context.folderError = frontend::CErrorContextReader::FolderError(context.downloadFolder);
        // A folder the disk-space check refused is no longer the data's.
        if (code == CConsoleMessages::kNotEnoughSpace && !context.unpacking)
            context.freeBytes = frontend::CErrorContextReader::FreeSpace(context.downloadFolder);
    }
    return context;
}

bool CConsoleWorkflow::RetryDownload() {
    const std::optional<CConsoleMessages::Report> failure = messages_.TakeDownloadFailure();
    // Only a failure whose detail parses into a result and a text can be retried. retry_ then
    // gives the pause, or none when no more tries are left or the failure is not transient.
    if (!failure || !failure->detail) return false;
    int result = 0;
    std::string text;
    if (!frontend::CDownloadRetry::ParseFailure(*failure->detail, result, text)) return false;
    const std::optional<std::chrono::seconds> pause = retry_.Next(result, text);
    if (!pause) return false;
    const std::string announcement = retry_.Announcement(*pause);
    screen_.PrintLine(announcement);
    theNotificationHandler.Notify(announcement, LogLevel::Info);
    const auto until = std::chrono::steady_clock::now() + *pause;
    // The pause is waited out in slices of at most kRefreshInterval. A signal ends it early, and
    // OnSignal's Notify also wakes the waiter.
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        if (SignalPending()) return false;
        frontEnd_.GetUpdateWaiter().Wait(std::min<std::chrono::milliseconds>(
            kRefreshInterval, std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
    // The new run starts with a line of its own and resumes from the bytes on disk.
    shownStep_ = -1;
    shownVariant_.clear();
    if (control_.StartDownload()) return true;
    PrintMessages();
    return false;
}

std::string CConsoleWorkflow::SpaceNote(const std::string& folder) {
    const std::uint64_t needed = frontend::CErrorContextReader::NeededSpace(data_);
    const std::optional<std::uint64_t> free = frontend::CErrorContextReader::FreeSpace(folder);
    // A "?" stands where the free space cannot be read.
    return "wendra-cli: no terminal to ask at, so no: " + (free ? FormatSize(*free) : std::string("?")) +
           " free in " + folder + ", " + FormatSize(needed) + " needed (--yes goes on anyway)";
}

void CConsoleWorkflow::Pause() {
    // Only a pause the controller accepted is announced.
    if (!control_.PauseDownload()) return;
    int level = 0;
    // As the window says it when its button pauses.
    if (data_.GetOfferedLevel(level))
        theNotificationHandler.Notify(
            SafeFormat(Text(14526, "*Download der Installation mit Update %d unterbrochen"), level),
            LogLevel::Step);
}

void CConsoleWorkflow::Resume() {
    int step = 0;
    std::string text;
    // The current step's text is noted again, so the log shows where the resumed run goes on.
    if (data_.GetStep(step) && data_.GetStepText(step, text) && !text.empty())
        theNotificationHandler.Notify(text, LogLevel::Step);
    control_.StartDownload();
}

void CConsoleWorkflow::TogglePause() {
    const int state = data_.GetState();
    if (state == State::Running)
        Pause();
    else if (state == State::Paused)
        Resume();
}

void CConsoleWorkflow::StopKeeping() {
    // Pausing before the exit query stops the worker with what it has written in place. With
    // assume-yes set, the front end is asked for no decision during the exit.
    if (data_.GetState() == State::Running) control_.PauseDownload();
    frontEnd_.SetAssumeYes(true);
    control_.QueryExit();
}

void CConsoleWorkflow::StopDeleting() {
    // The clean-up takes what a running worker wrote: a paused one runs again for that moment.
    if (data_.GetState() == State::Paused) control_.StartDownload();
    frontEnd_.SetAssumeYes(true);
    control_.QueryExit();
}

void CConsoleWorkflow::AskAfterInterrupt() {
    enum { kContinue, kKeep, kDelete };
    static const CConsoleFrontEnd::Choice kChoices[] = {
        {"continue", "c", "C", {}, kContinue},
        {"keep", "k", "K", {}, kKeep},
        {"delete", "d", "D", {}, kDelete},
    };
    const bool wasRunning = data_.GetState() == State::Running;
    // Only a running download is paused; a paused one stays paused while the question is open.
    if (wasRunning) Pause();
    PrintMessages();
    // A second Ctrl-C stops, and loses nothing either.
    const int answer = frontEnd_.AskChoice(
        "Paused. c: continue, k: stop and keep what is downloaded for the next run, d: stop and delete it",
        kChoices, 0, 1);
    switch (answer) {
        case kKeep:
            StopKeeping();
            break;
        case kDelete:
            StopDeleting();
            break;
        default:
            // The download resumes only if this question paused it, so a download paused before
            // the interrupt stays paused.
            if (wasRunning && data_.GetState() == State::Paused) Resume();
            break;
    }
}

int CConsoleWorkflow::Monitor() {
    // Single keys while the worker runs; lines again afterwards, whatever ends the run.
    struct KeyMode {
        CLineInput& in;
        // The destructor puts the input back into line mode on every return from Monitor.
        explicit KeyMode(CLineInput& input) : in(input) { in.SetKeyMode(true); }
        ~KeyMode() { in.SetKeyMode(false); }
        KeyMode(const KeyMode&) = delete;
        KeyMode& operator=(const KeyMode&) = delete;
    } keyMode(in_);

    for (;;) {
        PrintMessages();
        // A yes to the abort question stops the worker, which may leave the state Failed: quitting wins.
        if (frontEnd_.IsCloseRequested()) {
            screen_.ClearStatus();
            PrintMessages();
            PrintStopped();
            return ExitCode::Aborted;
        }
        const int state = data_.GetState();
        // Finished and Failed end the loop, after a last progress update and the messages; a
        // failed run may first be retried.
        if (state == State::Finished || state == State::Failed) {
            ShowProgress();
            screen_.ClearStatus();
            PrintMessages();
            if (state == State::Failed && RetryDownload()) continue;
            if (state == State::Failed) return SignalPending() ? ExitCode::Aborted : ExitCode::Failed;
            NameInstallFolders();
            return ExitCode::Finished;
        }
        // SIGTERM comes before a pending interrupt and clears it, so no question is asked during a
        // shutdown. The loop then goes on until the close request or the end state is seen.
        if (terminatePending_.exchange(false)) {
            // Quitting on SIGTERM (a shutdown, say) loses nothing: what is downloaded stays.
            interruptPending_.store(false);
            StopKeeping();
            continue;
        }
        if (interruptPending_.exchange(false)) {
            AskAfterInterrupt();
            continue;
        }
        if (resizePending_.exchange(false)) screen_.Redraw();
        // Reads every waiting key. p, P and space toggle the pause; other keys are ignored.
        for (int key = in_.PollKey(); key >= 0; key = in_.PollKey()) {
            if (key == 'p' || key == 'P' || key == ' ') {
                keyUsed_ = true;
                TogglePause();
            }
        }
        // The worker's questions are shown here, on this thread, between two status lines. The only
        // one (space to unpack) may fill the disk: without a person it is answered no.
        frontEnd_.SetRefuseWithoutPerson(
            true, options_.assumeYes ? std::string()
                                     : "wendra-cli: no terminal to ask at, so no (--yes goes on anyway)");
        // When a question was served, the loop starts over at once, without waiting, so that state
        // changes from the answer are seen.
        const bool served = view_.ServeWorkerQuestion();
        frontEnd_.SetRefuseWithoutPerson(false);
        if (served) continue;

        ShowProgress();
        // Waits at most kRefreshInterval, and less when OnSignal or another caller notifies the
        // waiter.
        frontEnd_.GetUpdateWaiter().Wait(kRefreshInterval);
    }
}

}  // namespace wendra::cli
