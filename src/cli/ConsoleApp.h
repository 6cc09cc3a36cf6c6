#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "frontend/StartArguments.h"

namespace wendra::cli {

class CLineInput;

// wendra-cli: reads the options, starts the application and runs the console workflow.
class CConsoleApp {
public:
    // What the program finds around it.
    struct Environment {
        bool outputTerminal = false;  // standard output is a terminal: one live status line
        bool errorTerminal = false;   // standard error is a terminal
        // The terminal for the live line and the questions when standard output is none (/dev/tty
        // while standard input is a terminal); not owned.
        std::ostream* terminal = nullptr;
        std::function<std::size_t()> width;         // the terminal's columns
        std::filesystem::path pageFolder = "/tmp";  // $TMPDIR
        bool desktop = false;                       // DISPLAY or WAYLAND_DISPLAY is set
        std::function<void()> interruptInput;       // ends a read of `in` in progress (signals)
        // Secrets handed over in the environment instead of on the command line.
        std::optional<std::string> password;       // WENDRA_PASSWORD: as -P
        std::optional<std::string> proxyPassword;  // WENDRA_PROXY_PASSWORD: as --proxy-password
    };

    static constexpr const char* kPasswordVariable = frontend::CStartArguments::kPasswordVariable;
    static constexpr const char* kProxyPasswordVariable = frontend::CStartArguments::kProxyPasswordVariable;

    explicit CConsoleApp(std::vector<std::string> args) : args_(std::move(args)) {}

    // The process exit code (ExitCode in ConsoleWorkflow.h).
    int Run(CLineInput& in, std::ostream& out, std::ostream& err, const Environment& environment);

    static std::string GetUsage();
    // "wendra-cli (<product>) <version>" and a line break.
    static std::string GetVersion();
    // The environment of this process for standard input and output.
    static Environment FindEnvironment();
    // Moves the values of WENDRA_PASSWORD and WENDRA_PROXY_PASSWORD into `environment` and removes
    // the variables, so that no program started later (browser, file manager) inherits them.
    static void TakeSecretsFromEnvironment(Environment& environment);

private:
    std::vector<std::string> args_;
};

}  // namespace wendra::cli
