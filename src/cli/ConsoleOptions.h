#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/StartArguments.h"

namespace wendra::cli {

// The command line of wendra-cli: the letter options of the start-up (kept for the application)
// and the console's own long options.
//
// A long option takes its value as "--name=value" or from the next argument, whatever that looks
// like. A letter option "-X" takes the rest of its argument or, when that is empty, the next
// argument unless it begins with "-" (the start-up's rule, so both agree on every argument).
class CConsoleOptions {
public:
    // The value that replaces a password in the application's command line (and so in the log).
    static constexpr std::string_view kMask = "****";

    // Where a secret value lies in the arguments: argument `index` from byte `offset` to its end.
    using SecretSpan = frontend::CStartArguments::SecretSpan;

    // False with `error` set when the arguments cannot be used; "--help" or "-h" anywhere wins
    // over any error. args[0] is the program.
    bool Parse(const std::vector<std::string>& args, std::string& error);

    // Overwrites with '*', in place, the values of -P, -E and --proxy-password in the process's own
    // arguments, which every user of the machine can read in /proc/PID/cmdline. The arguments must
    // have been copied before. After a bare "-P" or "-E" the next argument is hidden whatever it
    // looks like, as in the log.
    static void ConcealSecretArguments(int argc, char** argv);

    // "500k", "2M", "1.5M", "100000": bytes per second (k = 1024, as curl and wget count); false
    // for anything else or 0.
    static bool ParseRate(std::string_view text, std::uint64_t& bytesPerSecond);

    bool help = false;
    bool version = false;
    int tries = 5;                           // attempts after a download failed transiently
    std::optional<std::uint64_t> limitRate;  // bytes per second
    bool assumeYes = false;
    bool forgotPassword = false;
    std::vector<std::string> variants;  // in the given order, each once
    std::optional<std::string> folder;
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPassword;

    // The arguments for the application object: the program, the letter options as given and the
    // long options joined to their values ("--folder=DIR"), so that no value of a long option is
    // taken for a letter option; the proxy password is masked.
    std::vector<std::string> applicationArguments;
    // Every secret value Parse met, in order (also the ones that do not count).
    std::vector<SecretSpan> secretSpans;
};

}  // namespace wendra::cli
