#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ConsoleOptions.h"
#include "frontend/DownloadRetry.h"
#include "frontend/ErrorWords.h"
#include "frontend/ProgressStatus.h"

namespace wendra {
class CWendraView;
class IApplicationControlForView;
class IApplicationDataForView;
}  // namespace wendra

namespace wendra::frontend {
class CVariantChoice;
}

namespace wendra::cli {

class CConsoleFrontEnd;
class CConsoleMessages;
class CConsoleScreen;
class CLineInput;

// Exit codes of wendra-cli.
namespace ExitCode {
inline constexpr int Finished = 0;
inline constexpr int StartFailed = 1;
inline constexpr int Usage = 2;
inline constexpr int LoginFailed = 3;
inline constexpr int NothingToDownload = 4;
inline constexpr int Failed = 5;
inline constexpr int Aborted = 6;
}  // namespace ExitCode

// The workflow of the three pages on the console: access data and login, the choice of contents,
// the download folder with its disk-space check, then the worker with a live status until it
// finishes, fails or the user quits. Runs on the front end's thread; OnSignal may come from any.
class CConsoleWorkflow {
public:
    // How often the status is redrawn without an update event (the clock keeps running).
    static constexpr std::chrono::milliseconds kRefreshInterval{250};

    CConsoleWorkflow(IApplicationControlForView& control, IApplicationDataForView& data, CWendraView& view,
                     CConsoleMessages& messages, CConsoleFrontEnd& frontEnd, CLineInput& in,
                     CConsoleScreen& screen, const CConsoleOptions& options);

    // The exit code (ExitCode).
    int Run();

    // How long the status line shows its key after it first appears.
    static constexpr std::chrono::seconds kKeyHintTime{10};
    // Said instead of the window's request to tick the contents.
    static constexpr const char* kChooseWithOption =
        "Choose the contents with --variant NAME (once per content; the names are in brackets above).";

    // SIGINT pauses and asks what to do, SIGTERM stops and keeps what is downloaded, SIGWINCH
    // redraws the status line. Only records and wakes.
    void OnSignal(int signal);
    // The clock of the elapsed times (tests run it by hand).
    void SetClock(std::function<frontend::CProgressStatus::Clock::time_point()> now) {
        now_ = std::move(now);
    }

private:
    int ForgotPassword();
    int LogIn();
    // Which access data is missing and how to give it, for a run that cannot ask.
    void NameMissingAccessData();
    int ChooseVariants();
    void PrintOffer(const frontend::CVariantChoice& choice);
    int StartDownload();
    int Monitor();
    // After a failed download: waits and starts it again when the failure was transient and tries
    // are left. False when it gave up (or a signal came during the pause).
    bool RetryDownload();
    // What the failure reports concern, in words.
    frontend::CErrorContext ErrorContext(int code);
    // Creates the download folder named with --folder when it is missing; false when it cannot.
    bool CreateMissingFolder(const std::string& folder);
    // Quits because of a signal outside the download: nothing runs, so nothing is asked.
    int Quit();
    bool SignalPending() const { return interruptPending_.load() || terminatePending_.load(); }

    // Prints the messages notified since (problems on the error stream), leaving out texts a
    // message box has just shown.
    void PrintMessages();
    // Redraws the live line (terminal) or prints a line when the step or variant changed.
    void ShowProgress();
    // Names every installation folder the messages have not named yet.
    void NameInstallFolders();
    // The step texts by which the worker's messages show that it works.
    void NoteWorkTexts();
    // The line that says the download stopped, unless it was the last one said.
    void PrintStopped();
    // On the error stream and, below the console's threshold, in the log.
    void UsageError(const std::string& line);
    // The pause key: pauses a running worker, takes a paused one up again.
    void TogglePause();
    void Pause();
    void Resume();
    // Ctrl-C while the worker runs: pauses it and asks whether to go on, stop and keep what is
    // downloaded, or stop and delete it.
    void AskAfterInterrupt();
    // Ends the run; what is downloaded stays for the next run (the window's pause, then close).
    void StopKeeping();
    // Ends the run and deletes what it downloaded (the abort question's yes).
    void StopDeleting();
    // Free and needed space in the download folder, for a disk-space question nobody can answer.
    std::string SpaceNote(const std::string& folder);
    std::string Text(std::uint32_t key, std::string_view fallback);

    IApplicationControlForView& control_;
    IApplicationDataForView& data_;
    CWendraView& view_;
    CConsoleMessages& messages_;
    CConsoleFrontEnd& frontEnd_;
    CLineInput& in_;
    CConsoleScreen& screen_;
    const CConsoleOptions& options_;
    std::atomic<bool> interruptPending_{false};
    std::atomic<bool> terminatePending_{false};
    std::atomic<bool> resizePending_{false};
    bool keyUsed_ = false;
    std::optional<frontend::CProgressStatus::Clock::time_point> statusSince_;
    std::vector<std::string> printed_;  // messages printed during the download
    std::vector<std::string> workTexts_;
    std::vector<std::string> doneLines_;
    std::string checkText_;
    std::vector<std::string> checked_;  // contents whose check was announced
    std::string availableLine_;
    bool availableHeld_ = false;
    bool workSeen_ = false;
    int shownStep_ = -1;
    std::string shownVariant_;
    frontend::CProgressStatus status_;
    frontend::CDownloadRetry retry_;
    std::function<frontend::CProgressStatus::Clock::time_point()> now_ = [] {
        return frontend::CProgressStatus::Clock::now();
    };
};

}  // namespace wendra::cli
