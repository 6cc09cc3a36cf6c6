/*
 * Runs the command-line program. It parses the console options, answers help and version requests,
 * and connects a screen, a front end and a message collector to the application. It then starts
 * the application, runs the console workflow under a signal watcher and returns an exit code. In
 * Run, the objects the application points to are declared before it, so they outlive it. The
 * collector is registered before start-up and removed by a guard on every return path. The front
 * end and the cancel token are detached only after ExitInstance.
 */
#include "cli/ConsoleApp.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/WendraApp.h"
#include "base/LogAdapter.h"
#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ConsoleMessages.h"
#include "cli/ConsoleOptions.h"
#include "cli/ConsoleScreen.h"
#include "cli/ConsoleWorkflow.h"
#include "cli/LineInput.h"
#include "config/WendraProvider.h"
#include "frontend/ErrorContextReader.h"
#include "frontend/ErrorWords.h"
#include "frontend/LanguageNames.h"
#include "frontend/StartArguments.h"
#include "util/CancelToken.h"
#include "util/SignalWatcher.h"

namespace wendra::cli {

// Built at run time because the language codes are appended from the language table.
std::string CConsoleApp::GetUsage() {
    return std::string(
               "Usage: wendra-cli [options]\n"
               "\n"
               "Logs in to the maker's services and fetches an installation of the ORVA parts\n"
               "catalogue into a folder: download, decrypt, verify, unpack.\n"
               "\n"
               "Options of the start-up (a value may follow the letter directly or as the next argument):\n"
               "  -L LEVEL   log level: TRACE, DEBUG, DETAIL, INFO (default), STEP, START, END,\n"
               "             WARNING, ERROR or CRITICAL, in any letter case\n"
               "  -S CODE    interface language: a code below or a locale such as pt_BR\n"
               "  -B         offer beta updates\n"
               "  -A ID      company id\n"
               "  -U NAME    user name\n"
               "  -P PASS    password (visible to other users while the program starts; prefer\n"
               "             WENDRA_PASSWORD or the prompt)\n"
               "  -E HEX     password in enciphered form (used only without -P)\n"
               "  -M MIB     download in ranged requests of MIB MiB each (at most 1000;\n"
               "             0, negative or not a number gives 10)\n"
               "\n"
               "Options of the console (a value as --name=VALUE or as the next argument):\n"
               "  --variant NAME         download this content; repeat for several (default: the\n"
               "                         configured choice)\n"
               "  --folder DIR           download folder (default: the Downloads folder)\n"
               "  --yes                  answer every question with yes\n"
               "  --proxy-user NAME      user name for the internet access (proxy)\n"
               "  --proxy-password PASS  password for the internet access (proxy)\n"
               "  --forgot-password      open the page for a forgotten password and exit\n"
               "  --tries N              try a download cut off, refused, stalled or answered with a\n"
               "                         server error N more times, resuming each time (default 5;\n"
               "                         0: fail at once)\n"
               "  --limit-rate RATE      download at most RATE bytes per second; k and M multiply\n"
               "                         by 1024 and 1024*1024 (e.g. 500k, 2M)\n"
               "  --version              show the program's name and version and exit\n"
               "  -h, --help             show this help and exit\n"
               "\n"
               "The download folder is created with its parents when it does not exist.\n"
               "\n"
               "Language codes (-S):\n") +
           frontend::CLanguageNames::List("  ", 78) +
           "\n"
           "Environment: WENDRA_PASSWORD is the password when neither -P nor -E is given;\n"
           "WENDRA_PROXY_PASSWORD is the proxy password when --proxy-password is not given.\n"
           "Both are removed from the environment as soon as they are read.\n"
           "\n"
           "Missing access data is asked for when standard input is a terminal; questions and\n"
           "prompts go to the terminal (else to standard error), results to standard output.\n"
           "At a terminal, p or space pauses and resumes the download. Ctrl-C pauses and asks\n"
           "whether to continue, stop and keep what is downloaded, or stop and delete it;\n"
           "SIGTERM stops and keeps what is downloaded.\n"
           "\n"
           "Exit codes: 0 finished, 1 start-up failed, 2 usage, 3 login failed,\n"
           "4 nothing to download, 5 failed, 6 aborted.\n"
           "\n"
           "The log is written to $TMPDIR/WendraLog.txt (/tmp/WendraLog.txt without TMPDIR).\n";
}

std::string CConsoleApp::GetVersion() {
    std::string product;
    std::string version;
    std::string notice;
    CWendraApp::ReadVersionInfo(product, version, notice);
    // For example, product "X" and version "1.2" give "wendra-cli (X) 1.2" and a line break.
    return "wendra-cli (" + product + ") " + version + "\n";
}

namespace {

// Values the start-up would silently replace by its default: said once on the error stream; the
// lines are returned for the log, which opens later.
std::vector<std::string> WarnAboutIgnoredValues(const CCommandLine& commandLine, std::ostream& err) {
    std::vector<std::string> warnings;
    std::string value;
    LogLevel level = LogLevel::Info;
    // Warns only when -L is present and is not a level name; `level` serves only as the parse
    // target.
    if (commandLine.GetCommandLineOption(value, 'L') && !ParseLogLevelName(value, level))
        warnings.push_back("wendra-cli: warning: unknown log level '" + value +
                           "'; INFO is used. Valid levels: TRACE, DEBUG, DETAIL, INFO, STEP, START, END, "
                           "WARNING, ERROR, CRITICAL");
    // An empty result from Find means the value matches no known language.
    if (commandLine.GetCommandLineOption(value, 'S') && frontend::CLanguageNames::Find(value).empty()) {
        std::string codes;
        // Joins every known code with ", " for the warning text.
        for (const frontend::CLanguageNames::Language& language : frontend::CLanguageNames::All())
            codes += (codes.empty() ? "" : ", ") + std::string(language.code);
        warnings.push_back("wendra-cli: warning: unknown language '" + value +
                           "'; the configured default is used. Valid codes: " + codes);
    }
    // Written to the error stream now; the returned copy reaches the log after start-up.
    for (const std::string& warning : warnings)
        err << warning << "\n";
    return warnings;
}

// Gives the text of the final log line; any code not listed reads "unknown".
const char* Outcome(int exitCode) {
    switch (exitCode) {
        case ExitCode::Finished:
            return "finished";
        case ExitCode::StartFailed:
            return "start-up failed";
        case ExitCode::Usage:
            return "usage error";
        case ExitCode::LoginFailed:
            return "login failed";
        case ExitCode::NothingToDownload:
            return "nothing to download";
        case ExitCode::Failed:
            return "failed";
        case ExitCode::Aborted:
            return "aborted";
        default:
            return "unknown";
    }
}

}  // namespace

CConsoleApp::Environment CConsoleApp::FindEnvironment() {
    Environment environment;
    // isatty returns 1 only for a terminal, so an error result counts as no terminal.
    environment.outputTerminal = ::isatty(STDOUT_FILENO) == 1;
    environment.errorTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.width = [] { return CConsoleScreen::TerminalWidth(STDOUT_FILENO); };
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset, leaving the page folder at its default.
    if (tmp != nullptr && *tmp != '\0') environment.pageFolder = tmp;
    // A desktop is assumed when either display variable is set and non-empty.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') environment.desktop = true;
    }
    return environment;
}

void CConsoleApp::TakeSecretsFromEnvironment(Environment& environment) {
    frontend::CStartArguments::Secrets secrets = frontend::CStartArguments::TakeSecretsFromEnvironment();
    // Only secrets that were present overwrite the environment's fields.
    if (secrets.password) environment.password = std::move(secrets.password);
    if (secrets.proxyPassword) environment.proxyPassword = std::move(secrets.proxyPassword);
}

int CConsoleApp::Run(CLineInput& in, std::ostream& out, std::ostream& err, const Environment& environment) {
    CConsoleOptions options;
    std::string error;
    // A parse failure exits with the usage code before any application or screen exists.
    if (!options.Parse(args_, error)) {
        err << "wendra-cli: " << error << "\nTry 'wendra-cli --help'.\n";
        // No application runs yet: the line goes to its log directly, so that a script's failed
        // run leaves its reason there as well.
        CLogAdapter log(CWendraApp::GetLogFilePath());
        // The line carries the same "[%9s] " INFO tag that the log target uses.
        log.Write(FormatTaggedLine(LogLevel::Info, 9, "wendra-cli: usage error: " + error));
        return ExitCode::Usage;
    }
    if (options.help) {
        out << GetUsage();
        return ExitCode::Finished;
    }
    if (options.version) {
        out << GetVersion();
        return ExitCode::Finished;
    }
    // A proxy password given on the command line wins over the environment variable.
    if (!options.proxyPassword && environment.proxyPassword)
        options.proxyPassword = environment.proxyPassword;

    // Declared before the application: they outlive the application that points to them.
    CConsoleScreen::Terminal terminal;
    // Prompts go to standard output when it is a terminal, else to a separate terminal stream when
    // one is given, else to the error stream when that is a terminal. Otherwise the default
    // Terminal is kept.
    if (environment.outputTerminal)
        terminal = {&out, true, environment.errorTerminal};
    else if (environment.terminal != nullptr)
        terminal = {environment.terminal, false, environment.errorTerminal};
    else if (environment.errorTerminal)
        terminal = {&err, false, true};
    CConsoleScreen screen(out, err, terminal, environment.width);
    CConsoleFrontEnd::Settings settings;
    settings.assumeYes = options.assumeYes;
    settings.pageFolder = environment.pageFolder;
    settings.desktop = environment.desktop;
    CConsoleFrontEnd frontEnd(in, screen, settings);
    // From the start, so that the warnings of the start-up are shown as well.
    CConsoleMessages messages;
    // Registered before InitInstance so the start-up's warnings and error reports are collected
    // too.
    theNotificationHandler.AddTarget(&messages);
    // Declared after `messages`, so its destructor removes the target before `messages` is
    // destroyed, on every return path.
    struct Unregister {
        CConsoleMessages* messages;
        ~Unregister() { theNotificationHandler.RemoveTarget(messages); }
    } unregister{&messages};

    // Set by a signal: a service request that blocks this thread ends within about a second.
    CCancelToken serviceCancel;
    const CCommandLine commandLine(options.applicationArguments);
    const std::vector<std::string> warnings = WarnAboutIgnoredValues(commandLine, err);
    CWendraApp app(commandLine);
    // Captures `messages` by reference; this works because `messages` is declared before `app` and
    // outlives it.
    app.SetErrorReportListener(
        [&messages](int code, std::optional<std::string_view> detail, const std::string& line) {
            messages.AddReport(code, detail, line);
        });
    // Set before InitInstance so start-up can use the password from the environment.
    if (environment.password) app.SetPasswordPreset(*environment.password);
    app.GetView().SetFrontEnd(&frontEnd);
    app.GetControl().SetServiceCancel(&serviceCancel);
    // Stays StartFailed when start-up fails or the controller is missing.
    int exitCode = ExitCode::StartFailed;
    const bool started = app.InitInstance();
    // Below the console's threshold: in the log only, the error stream has them already.
    for (const std::string& warning : warnings)
        theNotificationHandler.Notify(warning, LogLevel::Info);
    // Applied whether or not the start-up succeeded.
    if (options.limitRate) app.GetData().SetReceiveRateLimit(*options.limitRate);
    if (!started) {
        // The configuration's failure in words: which file and why.
        for (const auto& [level, line] : messages.Take()) {
            const std::optional<CConsoleMessages::Report> report = messages.TakeReport(line);
            if (!report || report->code != CWendraErrorHandler::kDataProviderFailed) continue;
            frontend::CErrorContext context;
            // When the configuration context cannot be read, the front end first gets the
            // application's language, or the default when none is set.
            if (!frontend::CErrorContextReader::ReadConfiguration(context)) {
                std::string language = app.GetData().GetLanguage();
                frontEnd.SetLanguage(language.empty() ? app.GetData().GetDefaultLanguage() : language);
            }
            err << "wendra-cli: "
                << frontend::CErrorWords::Describe(report->code, report->detail, context, line) << "\n";
        }
    } else {
        // An empty configured language falls back to the application's default language.
        std::string language = app.GetData().GetLanguage();
        frontEnd.SetLanguage(language.empty() ? app.GetData().GetDefaultLanguage() : language);
        if (IApplicationControlForView* control = app.GetView().GetControl()) {
            CConsoleWorkflow workflow(*control, app.GetData(), app.GetView(), messages, frontEnd, in, screen,
                                      options);
            // Declared after the workflow, so the watcher is destroyed before the workflow it
            // calls.
            const CSignalWatcher watcher(
                [&workflow, &environment, &serviceCancel](int signal) {
                    // A window resize only goes to the workflow; it does not cancel service
                    // requests.
                    if (signal == SIGWINCH) {
                        workflow.OnSignal(signal);
                        return;
                    }
                    // Every other signal ends the run once the controller returns; none waits for a service.
                    serviceCancel.Cancel();
                    // The input first: the question this signal brings up drops the interrupts before
                    // it appears, so it waits for its answer instead of taking this one as a second
                    // Ctrl-C.
                    if (environment.interruptInput) environment.interruptInput();
                    workflow.OnSignal(signal);
                },
                {SIGINT, SIGTERM, SIGWINCH});
            // The workflow's result becomes the exit code.
            exitCode = workflow.Run();
        } else {
            err << "wendra-cli: the controller is missing\n";
        }
    }
    // For example, exit code 4 logs "exit code 4 (nothing to download)".
    theNotificationHandler.Notify("exit code " + std::to_string(exitCode) + " (" + Outcome(exitCode) + ")",
                                  LogLevel::Info);
    // Runs before the cancel token and the front end are detached, so the application still has
    // both while it shuts down.
    app.ExitInstance();
    app.GetControl().SetServiceCancel(nullptr);
    app.GetView().SetFrontEnd(nullptr);
    return exitCode;
}

}  // namespace wendra::cli
