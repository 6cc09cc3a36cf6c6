/*
 * Parses the window program's command line into a help flag, the letter options kept for the
 * application, and the positions of secret values, and supplies the help text. Parse resets the
 * object, stores the program name first, then walks the remaining arguments. Arguments beginning
 * with a single "-" go to the start-up's TakeLetterOption, which appends to applicationArguments
 * and secretSpans. Long options and stray words only record the first error, and help wins over
 * any error.
 */
#include "gui/WindowOptions.h"

namespace wendra::gui {

bool CWindowOptions::Parse(const std::vector<std::string>& args, std::string& error) {
    *this = CWindowOptions();
    error.clear();
    // An empty list still gives the application a program name as its first argument.
    applicationArguments.push_back(args.empty() ? std::string("wendra") : args[0]);
    // Only the first problem is reported, but scanning goes on, so a later "-h" still counts.
    std::string firstError;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument.starts_with("--")) {
            // For "--size=5" the message reads "unknown option '--size'", so a value given after
            // "=" never appears in it; without "=", find gives npos and the whole argument is
            // used.
            if (firstError.empty())
                firstError = "unknown option '" + argument.substr(0, argument.find('=')) + "'";
        } else if (argument.size() >= 2 && argument[0] == '-') {
            // Unknown letters are left to the start-up, which ignores them.
            i = frontend::CStartArguments::TakeLetterOption(args, i, applicationArguments, secretSpans);
        } else if (firstError.empty()) {
            // A lone "-" also lands here, since it is shorter than two characters.
            firstError = "unexpected argument '" + argument + "'";
        }
    }
    // With help set, Parse returns true even after an error, and `error` stays empty.
    if (help) return true;
    error = firstError;
    return error.empty();
}

std::string CWindowOptions::GetUsage() {
    return "Usage: wendra [options]\n"
           "\n"
           "The window that logs in to the maker's services and fetches an installation of the\n"
           "ORVA parts catalogue into a folder. Without a display use wendra-cli.\n"
           "\n"
           "Options (a value may follow the letter directly or as the next argument):\n"
           "  -L LEVEL   log level: TRACE, DEBUG, DETAIL, INFO (default), STEP, START, END,\n"
           "             WARNING, ERROR or CRITICAL, in any letter case\n"
           "  -S CODE    interface language, e.g. de or en\n"
           "  -B         offer beta updates\n"
           "  -A ID      company id\n"
           "  -U NAME    user name\n"
           "  -P PASS    password (visible to other users while the program starts; prefer\n"
           "             WENDRA_PASSWORD)\n"
           "  -E HEX     password in enciphered form (used only without -P)\n"
           "  -M MIB     download in ranged requests of MIB MiB each (at most 1000;\n"
           "             0, negative or not a number gives 10)\n"
           "  -h, --help show this help and exit\n"
           "\n"
           "Environment: WENDRA_PASSWORD is the password when neither -P nor -E is given;\n"
           "WENDRA_PROXY_PASSWORD is the password for the internet access (proxy). Both are\n"
           "removed from the environment as soon as they are read.\n"
           "\n"
           "The log is written to $TMPDIR/WendraLog.txt (/tmp/WendraLog.txt without TMPDIR).\n";
}

}  // namespace wendra::gui
