#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/ConsoleApp.h"
#include "cli/ConsoleOptions.h"
#include "cli/FdLineInput.h"

int main(int argc, char** argv) {
    // First of all: copy the arguments, then hide the passwords among them from other users.
    std::vector<std::string> args(argv, argv + argc);
    wendra::cli::CConsoleOptions::ConcealSecretArguments(argc, argv);
    std::ios::sync_with_stdio(true);
    wendra::cli::CFdLineInput input(STDIN_FILENO);
    wendra::cli::CConsoleApp::Environment environment = wendra::cli::CConsoleApp::FindEnvironment();
    wendra::cli::CConsoleApp::TakeSecretsFromEnvironment(environment);
    environment.interruptInput = [&input] { input.Interrupt(); };
    wendra::cli::CConsoleApp app(std::move(args));
    return app.Run(input, std::cout, std::cerr, environment);
}
