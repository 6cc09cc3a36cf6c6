/*
 * Prepares the process's arguments and environment before the application starts. TakeLetterOption
 * copies one option, and the value that follows it, into the application's list and records where
 * -P and -E values lie. Conceal then masks those spans in argv, and TakeSecretsFromEnvironment
 * moves the password variables out of the environment.
 */
#include "frontend/StartArguments.h"

#include <cstdlib>
#include <cstring>

namespace wendra::frontend {

std::size_t CStartArguments::TakeLetterOption(const std::vector<std::string>& args, std::size_t i,
                                              std::vector<std::string>& applicationArguments,
                                              std::vector<SecretSpan>& secretSpans) {
    const std::string& argument = args[i];
    // "-Psecret" marks argument i from byte 2, while a bare "-P" marks the whole next argument,
    // even one starting with '-'. A "-P" as the last argument notes nothing.
    if (argument.size() >= 2 && (argument[1] == 'P' || argument[1] == 'E')) {
        if (argument.size() > 2)
            secretSpans.push_back({i, 2});
        else if (i + 1 < args.size())
            secretSpans.push_back({i + 1, 0});
    }
    applicationArguments.push_back(argument);
    // A value is taken along only after a bare two-character option and only when it does not
    // begin with '-'; returning i + 1 lets the caller skip it.
    if (argument.size() == 2 && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        applicationArguments.push_back(args[i + 1]);
        return i + 1;
    }
    return i;
}

void CStartArguments::Conceal(int argc, char** argv, const std::vector<SecretSpan>& secretSpans) {
    if (argc <= 0 || argv == nullptr) return;
    for (const SecretSpan& span : secretSpans) {
        // Span indexes are used directly as argv indexes, so `args` must be numbered as argv is;
        // spans outside argc are ignored.
        if (span.index >= static_cast<std::size_t>(argc) || argv[span.index] == nullptr) continue;
        char* argument = argv[span.index];
        // Only the argument's own bytes: the next argument begins right after its end.
        const std::size_t length = std::strlen(argument);
        // An offset at or beyond the argument's length masks nothing.
        for (std::size_t i = span.offset; i < length; ++i)
            argument[i] = '*';
    }
}

CStartArguments::Secrets CStartArguments::TakeSecretsFromEnvironment() {
    Secrets secrets;
    const auto take = [](const char* name, std::optional<std::string>& into) {
        const char* value = std::getenv(name);
        if (value == nullptr) return;
        // The value is copied before unsetenv, because the pointer from getenv points into the
        // environment that unsetenv changes.
        into = value;
        ::unsetenv(name);
    };
    take(kPasswordVariable, secrets.password);
    take(kProxyPasswordVariable, secrets.proxyPassword);
    return secrets;
}

}  // namespace wendra::frontend
