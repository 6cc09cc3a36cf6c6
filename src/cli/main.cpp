#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/ConsoleApp.h"
#include "cli/ConsoleOptions.h"
#include "cli/ConsoleScreen.h"
#include "cli/FdLineInput.h"
#include "cli/FdOutputStream.h"

int main(int argc, char** argv) {
    // First of all: copy the arguments, then hide the passwords among them from other users.
    std::vector<std::string> args(argv, argv + argc);
    wendra::cli::CConsoleOptions::ConcealSecretArguments(argc, argv);
    std::ios::sync_with_stdio(true);
    wendra::cli::CFdLineInput input(STDIN_FILENO);
    wendra::cli::CConsoleApp::Environment environment = wendra::cli::CConsoleApp::FindEnvironment();
    wendra::cli::CConsoleApp::TakeSecretsFromEnvironment(environment);
    environment.interruptInput = [&input] { input.Interrupt(); };
    // Standard output may be a file or a pipe: a person at the terminal still sees the questions
    // and the live line there.
    std::unique_ptr<wendra::cli::CFdOutputStream> terminal;
    if (!environment.outputTerminal && input.IsTerminal()) {
        wendra::UniqueFd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (tty.Valid()) {
            terminal = std::make_unique<wendra::cli::CFdOutputStream>(std::move(tty));
            environment.terminal = terminal.get();
            environment.width = [fd = terminal->Fd()] {
                return wendra::cli::CConsoleScreen::TerminalWidth(fd);
            };
        }
    }
    wendra::cli::CConsoleApp app(std::move(args));
    return app.Run(input, std::cout, std::cerr, environment);
}
