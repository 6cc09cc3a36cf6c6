/*
 * Parses the console's command line into option fields and, at the same time, builds
 * applicationArguments. These start with the program name and carry each recognised long option in
 * "--name=value" form, plus the letter options handled by the start-up. Only the first error found
 * is reported, and --help or --version make Parse succeed regardless. Argument positions that hold
 * secrets are collected in secretSpans, which ConcealSecretArguments hands to the start-up's
 * Conceal.
 */
#include "cli/ConsoleOptions.h"

#include <algorithm>
#include <charconv>

#include "frontend/StartArguments.h"

namespace wendra::cli {
namespace {

enum class LongOption {
    kHelp,
    kVersion,
    kYes,
    kForgotPassword,
    kVariant,
    kFolder,
    kProxyUser,
    kProxyPassword,
    kTries,
    kLimitRate
};

struct LongOptionName {
    std::string_view name;
    LongOption option;
    bool takesValue;
};

// Names are looked up without the leading "--". takesValue decides whether a value is read from
// "=…" or from the next argument.
constexpr LongOptionName kLongOptions[] = {
    {"help", LongOption::kHelp, false},
    {"version", LongOption::kVersion, false},
    {"tries", LongOption::kTries, true},
    {"limit-rate", LongOption::kLimitRate, true},
    {"yes", LongOption::kYes, false},
    {"forgot-password", LongOption::kForgotPassword, false},
    {"variant", LongOption::kVariant, true},
    {"folder", LongOption::kFolder, true},
    {"proxy-user", LongOption::kProxyUser, true},
    {"proxy-password", LongOption::kProxyPassword, true},
};

const LongOptionName* FindLongOption(std::string_view name) {
    for (const LongOptionName& entry : kLongOptions) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// A second occurrence is an error and the first value stays.
bool SetOnce(std::optional<std::string>& target, std::string value, std::string_view name,
             std::string& error) {
    if (target) {
        error = "option '--" + std::string(name) + "' given more than once";
        return false;
    }
    target = std::move(value);
    return true;
}

}  // namespace

bool CConsoleOptions::Parse(const std::vector<std::string>& args, std::string& error) {
    *this = CConsoleOptions();
    error.clear();
    // An empty argument list still yields a program name for the application.
    applicationArguments.push_back(args.empty() ? std::string("wendra-cli") : args[0]);

    std::string firstError;
    // Later errors are dropped so the message names the first problem.
    auto fail = [&firstError](std::string message) {
        if (firstError.empty()) firstError = std::move(message);
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            // For "--tries=3", `equals` is 7 and substr(2, 5) gives "tries"; without "=" the whole
            // rest is the name.
            const std::string name =
                argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const LongOptionName* entry = FindLongOption(name);
            if (entry == nullptr) {
                fail("unknown option '" + argument.substr(0, equals) + "'");
                continue;
            }
            std::string value;
            if (!entry->takesValue) {
                // The error is recorded but the option still takes effect and is forwarded.
                if (equals != std::string::npos) fail("option '--" + name + "' takes no value");
            } else if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken even when it looks like an option: "--folder --yes"
                // makes "--yes" the folder.
                value = args[++i];
            } else {
                fail("option '--" + name + "' needs a value");
                continue;
            }

            std::string problem;
            switch (entry->option) {
                case LongOption::kHelp:
                    help = true;
                    break;
                case LongOption::kVersion:
                    version = true;
                    break;
                case LongOption::kTries: {
                    int count = -1;
                    // The whole value must be digits forming a number from 0 to 100. "3x" fails
                    // the end check, and "-1" parses but fails the range check.
                    const auto [end, bad] = std::from_chars(value.data(), value.data() + value.size(), count);
                    if (bad != std::errc() || end != value.data() + value.size() || count < 0 || count > 100)
                        problem = "option '--tries' needs a number from 0 to 100";
                    else
                        tries = count;
                    break;
                }
                case LongOption::kLimitRate: {
                    std::uint64_t rate = 0;
                    if (!ParseRate(value, rate))
                        problem = "option '--limit-rate' needs a rate such as 500k or 2M (bytes per second)";
                    else
                        limitRate = rate;
                    break;
                }
                case LongOption::kYes:
                    assumeYes = true;
                    break;
                case LongOption::kForgotPassword:
                    forgotPassword = true;
                    break;
                case LongOption::kVariant:
                    if (value.empty()) {
                        problem = "option '--variant' needs a name";
                    } else if (std::find(variants.begin(), variants.end(), value) == variants.end()) {
                        variants.push_back(value);
                    }
                    break;
                case LongOption::kFolder:
                    if (value.empty())
                        problem = "option '--folder' needs a folder";
                    else
                        SetOnce(folder, value, name, problem);
                    break;
                case LongOption::kProxyUser:
                    SetOnce(proxyUser, value, name, problem);
                    break;
                case LongOption::kProxyPassword:
                    SetOnce(proxyPassword, value, name, problem);
                    // Each span is the argument's index and the offset of the secret within it.
                    // After "--proxy-password=x" the offset is the one after "=". After a separate
                    // value, `i` was already advanced to that argument and the offset is 0.
                    if (equals != std::string::npos)
                        secretSpans.push_back({i, equals + 1});
                    else
                        secretSpans.push_back({i, 0});  // the value came from the next argument
                    // The application receives the mask in place of the password.
                    value = kMask;
                    break;
            }
            if (!problem.empty()) fail(problem);
            // Options are forwarded even when they had a problem, so "--tries 5" becomes
            // "--tries=5".
            applicationArguments.push_back("--" + name + (entry->takesValue ? "=" + value : std::string()));
            continue;
        }
        if (argument.size() >= 2 && argument[0] == '-') {
            // A letter option of the start-up; unknown letters are left to it (it ignores them).
            i = frontend::CStartArguments::TakeLetterOption(args, i, applicationArguments, secretSpans);
            continue;
        }
        // A lone "-" and any word without a dash land here.
        fail("unexpected argument '" + argument + "'");
    }

    // With help or version, `error` stays empty even when other arguments were wrong.
    if (help || version) return true;
    error = firstError;
    return error.empty();
}

bool CConsoleOptions::ParseRate(std::string_view text, std::uint64_t& bytesPerSecond) {
    bytesPerSecond = 0;
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [stop, bad] = std::from_chars(begin, end, value);
    // The number must parse and be greater than zero, and the test written as !(value > 0) also
    // rejects NaN.
    if (bad != std::errc() || stop == begin || !(value > 0)) return false;
    double unit = 1;
    const std::string_view suffix(stop, static_cast<std::size_t>(end - stop));
    if (suffix == "k" || suffix == "K")
        unit = 1024;
    else if (suffix == "m" || suffix == "M")
        unit = 1024.0 * 1024;
    else if (suffix == "g" || suffix == "G")
        unit = 1024.0 * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    // Units are binary, so "500k" gives 512000 and "1.5k" gives 1536. "0.5" is below 1 byte and is
    // rejected, as is anything above 1e15.
    const double bytes = value * unit;
    if (bytes < 1 || bytes > 1e15) return false;
    bytesPerSecond = static_cast<std::uint64_t>(bytes);
    return true;
}

void CConsoleOptions::ConcealSecretArguments(int argc, char** argv) {
    if (argc <= 0 || argv == nullptr) return;
    std::vector<std::string> args;
    // Copying stops at the first null entry, so the indices in secretSpans line up with argv.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        args.emplace_back(argv[i]);
    CConsoleOptions options;
    std::string ignored;
    // Parse errors do not matter here; only the secret spans are used.
    options.Parse(args, ignored);
    frontend::CStartArguments::Conceal(static_cast<int>(args.size()), argv, options.secretSpans);
}

}  // namespace wendra::cli
