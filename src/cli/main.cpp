#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/ConsoleApp.h"
#include "cli/FdLineInput.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    wendra::cli::CFdLineInput input(STDIN_FILENO);
    wendra::cli::CConsoleApp::Environment environment = wendra::cli::CConsoleApp::FindEnvironment();
    environment.interruptInput = [&input] { input.Interrupt(); };
    wendra::cli::CConsoleApp app(std::vector<std::string>(argv, argv + argc));
    return app.Run(input, std::cout, std::cerr, environment);
}
