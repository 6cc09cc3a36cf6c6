#include <unistd.h>

#include <iostream>

#include "app/CommandLine.h"
#include "cli/ConsoleApp.h"

int main(int argc, char** argv) {
    wendra::cli::CConsoleApp app(wendra::CCommandLine(argc, argv));
    return app.Run(std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1);
}
