/*
 * Keeps the process arguments as strings and answers questions about them: one-letter options,
 * long options, exact matches, a log text with password values masked, and option M's size clamped
 * to its range. The helpers decide whether an argument is a long option ("--") or a letter option.
 * Every lookup starts at args_[1], but the log text also shows args_[0].
 */
#include "app/CommandLine.h"

namespace wendra {

namespace {

bool IsLongOption(std::string_view argument) {
    return argument.starts_with("--");
}

// "-X..." with a letter after the dash (and not a long option).
bool IsLetterOption(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && !IsLongOption(argument);
}

bool IsMaskedLetter(char letter) {
    return letter == 'P' || letter == 'E';
}

std::string QuoteForLog(const std::string& argument) {
    // An empty argument becomes "" so it stays visible in the log. Only arguments with a blank,
    // tab or quote get quoted: say\"x becomes "say\\\"x".
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

CCommandLine::CCommandLine(int argc, const char* const* argv) {
    // Stops at the first null entry even when argc counts more.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        args_.emplace_back(argv[i]);
}

bool CCommandLine::GetCommandLineOption(std::string& value, char letter) const {
    for (std::size_t i = 1; i < args_.size(); ++i) {
        const std::string& argument = args_[i];
        if (!IsLetterOption(argument) || argument[1] != letter) continue;
        // "-Ldebug" gives "debug", "-L debug" gives "debug", and "-L -x" or a trailing "-L" gives
        // an empty value.
        if (argument.size() > 2) {
            value = argument.substr(2);
        } else if (i + 1 < args_.size() && !args_[i + 1].starts_with('-')) {
            value = args_[i + 1];
        } else {
            value.clear();
        }
        return true;
    }
    return false;
}

std::vector<std::string> CCommandLine::GetLongOptions() const {
    std::vector<std::string> options;
    for (std::size_t i = 1; i < args_.size(); ++i) {
        if (IsLongOption(args_[i])) options.push_back(args_[i]);
    }
    return options;
}

bool CCommandLine::HasArgument(std::string_view argument) const {
    for (std::size_t i = 1; i < args_.size(); ++i) {
        if (args_[i] == argument) return true;
    }
    return false;
}

std::string CCommandLine::GetLoggableText() const {
    std::string text;
    bool maskNext = false;
    for (std::size_t i = 0; i < args_.size(); ++i) {
        const std::string& argument = args_[i];
        std::string shown;
        if (maskNext) {
            shown = kMask;
            maskNext = false;
        } else if (i > 0 && IsLetterOption(argument) && IsMaskedLetter(argument[1])) {
            shown = argument.substr(0, 2);
            if (argument.size() > 2)
                shown += kMask;
            else
                maskNext = true;
        } else {
            shown = QuoteForLog(argument);
        }
        if (i > 0) text += ' ';
        text += shown;
    }
    return text;
}

std::int64_t CCommandLine::ClampMultiRequestMiB(std::string_view value) {
    // Read like a C integer conversion: leading blanks, a sign, then digits up to the first other byte.
    std::size_t pos = 0;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) negative = value[pos++] == '-';
    std::int64_t number = 0;
    for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
        number = number * 10 + (value[pos] - '0');
        // Stopping here keeps number at most 9999 (999 * 10 + 9), so long digit strings cannot
        // overflow. "  +1234" stops at 1234 and is clamped to 1000.
        if (number >= kMultiRequestMaxMiB) break;  // large enough to decide, no overflow
    }
    // "abc", "" and "-5" all give the default of 10.
    if (negative || number <= 0) return kMultiRequestDefaultMiB;
    if (number >= kMultiRequestMaxMiB) return kMultiRequestMaxMiB;
    return number;
}

std::uint64_t CCommandLine::MultiRequestBytes(std::string_view value) {
    // "20" gives 20 * 1048576 = 20971520 bytes.
    return static_cast<std::uint64_t>(ClampMultiRequestMiB(value)) * kMiB;
}

}  // namespace wendra
