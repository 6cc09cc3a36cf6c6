#pragma once

#include <string>
#include <vector>

#include "frontend/StartArguments.h"

namespace wendra::gui {

// The command line of wendra: the start-up's letter options (kept for the application) and help.
// A letter option "-X" takes the rest of its argument or, when that is empty, the next argument
// unless it begins with "-", as the start-up reads it.
class CWindowOptions {
public:
    // False with `error` set when the arguments cannot be used; "--help" or "-h" anywhere wins
    // over any error. args[0] is the program.
    bool Parse(const std::vector<std::string>& args, std::string& error);

    static std::string GetUsage();

    bool help = false;
    // The program and the letter options as given.
    std::vector<std::string> applicationArguments;
    // Every secret value Parse met, in order.
    std::vector<frontend::CStartArguments::SecretSpan> secretSpans;
};

}  // namespace wendra::gui
