#pragma once

#include <iosfwd>
#include <string>

#include "app/CommandLine.h"

namespace wendra::cli {

// The console front end: answers --help, refuses unknown long options and runs the application.
class CConsoleApp {
public:
    explicit CConsoleApp(CCommandLine commandLine) : commandLine_(std::move(commandLine)) {}

    // The process exit code: 0 after a run or the usage text, 2 for an unknown long option,
    // 1 when start-up fails. Questions are read from `in` when it is interactive.
    int Run(std::istream& in, std::ostream& out, std::ostream& err, bool interactive);

    static std::string GetUsage();

private:
    CCommandLine commandLine_;
};

}  // namespace wendra::cli
