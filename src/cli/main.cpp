#include <iostream>

#include "app/CommandLine.h"
#include "cli/ConsoleApp.h"

int main(int argc, char** argv) {
    wendra::cli::CConsoleApp app(wendra::CCommandLine(argc, argv));
    return app.Run(std::cout, std::cerr);
}
