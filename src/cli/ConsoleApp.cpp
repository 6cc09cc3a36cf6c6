#include "cli/ConsoleApp.h"

#include <ostream>

#include "app/WendraApp.h"
#include "cli/ConsoleFrontEnd.h"

namespace wendra::cli {

std::string CConsoleApp::GetUsage() {
    return "Usage: wendra-cli [options]\n"
           "\n"
           "Fetches an installation of the ORVA parts catalogue and unpacks it into a folder.\n"
           "\n"
           "Options (a value may follow the letter directly or as the next argument):\n"
           "  -L LEVEL   log level: TRACE, DEBUG, DETAIL, INFO (default), STEP, START, END,\n"
           "             WARNING, ERROR or CRITICAL, in any letter case\n"
           "  -S CODE    interface language, e.g. de or en\n"
           "  -B         offer beta updates\n"
           "  -A ID      company id\n"
           "  -U NAME    user name\n"
           "  -P PASS    password\n"
           "  -E HEX     password in enciphered form (used only without -P)\n"
           "  -M MIB     download in ranged requests of MIB MiB each (at most 1000;\n"
           "             0, negative or not a number gives 10)\n"
           "  -h, --help show this help and exit\n"
           "\n"
           "The log is written to $TMPDIR/WendraLog.txt (/tmp/WendraLog.txt without TMPDIR).\n";
}

int CConsoleApp::Run(std::istream& in, std::ostream& out, std::ostream& err, bool interactive) {
    if (commandLine_.HasArgument("-h") || commandLine_.HasArgument("--help")) {
        out << GetUsage();
        return 0;
    }
    for (const std::string& option : commandLine_.GetLongOptions()) {
        err << "wendra-cli: unknown option '" << option << "'\nTry 'wendra-cli --help'.\n";
        return 2;
    }

    // Declared first: the front end outlives the application that points to it.
    CConsoleFrontEnd frontEnd(in, out, err, interactive);
    CWendraApp app(commandLine_);
    app.GetView().SetFrontEnd(&frontEnd);
    const bool started = app.InitInstance();
    const int exitCode = app.ExitInstance();
    app.GetView().SetFrontEnd(nullptr);
    return started ? exitCode : 1;
}

}  // namespace wendra::cli
