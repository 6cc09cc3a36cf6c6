#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wendra::frontend {

// What every front end does with its process arguments and environment before the application
// starts: hand the start-up's letter options on unchanged, hide the passwords among them from other
// users, and take the secrets that may come in the environment instead.
class CStartArguments {
public:
    static constexpr const char* kPasswordVariable = "WENDRA_PASSWORD";
    static constexpr const char* kProxyPasswordVariable = "WENDRA_PROXY_PASSWORD";

    // Where a secret value lies in the arguments: argument `index` from byte `offset` to its end.
    struct SecretSpan {
        std::size_t index = 0;
        std::size_t offset = 0;
        friend bool operator==(const SecretSpan&, const SecretSpan&) = default;
    };

    // Secrets handed over in the environment instead of on the command line.
    struct Secrets {
        std::optional<std::string> password;       // WENDRA_PASSWORD: as -P
        std::optional<std::string> proxyPassword;  // WENDRA_PROXY_PASSWORD
    };

    // args[i] is a letter option ("-X" or "-Xvalue"): appends it, and its value when that is the
    // next argument (one that does not begin with "-"), to `applicationArguments`, and notes where
    // the value of -P or -E lies. After a bare "-P" or "-E" the next argument counts as secret
    // whatever it looks like, as in the log. Returns the index of the last argument it took.
    static std::size_t TakeLetterOption(const std::vector<std::string>& args, std::size_t i,
                                        std::vector<std::string>& applicationArguments,
                                        std::vector<SecretSpan>& secretSpans);

    // Overwrites the spans with '*', in place, in the process's own arguments, which every user of
    // the machine can read in /proc/PID/cmdline. The arguments must have been copied before.
    static void Conceal(int argc, char** argv, const std::vector<SecretSpan>& secretSpans);

    // Reads WENDRA_PASSWORD and WENDRA_PROXY_PASSWORD and removes them, so that no program started
    // later (browser, file manager) inherits them.
    static Secrets TakeSecretsFromEnvironment();
};

}  // namespace wendra::frontend
