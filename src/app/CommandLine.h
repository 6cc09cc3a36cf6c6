#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// The process arguments and the program's one-letter options.
//
// An option is an argument "-" followed by its letter (compared exactly). Its value is the rest of that
// argument; when the rest is empty, the next argument unless that begins with "-", else empty. Only
// the first occurrence of a letter counts. Arguments beginning with "--" are long options of the front
// end and never letter options; "/" begins a path, not an option.
class CCommandLine {
public:
    static constexpr std::string_view kMask = "****";
    // Option M: size of one partial request in MiB.
    static constexpr std::int64_t kMultiRequestMaxMiB = 1000;
    static constexpr std::int64_t kMultiRequestDefaultMiB = 10;
    static constexpr std::uint64_t kMiB = 1'048'576;

    CCommandLine() = default;
    // args[0] is the program; options are looked for from args[1] on.
    explicit CCommandLine(std::vector<std::string> args) : args_(std::move(args)) {}
    CCommandLine(int argc, const char* const* argv);

    // True when the option occurs; value then holds its value (maybe empty), else it stays unchanged.
    bool GetCommandLineOption(std::string& value, char letter) const;

    // The arguments beginning with "--", in order.
    std::vector<std::string> GetLongOptions() const;
    // True when some argument (after the program) equals the text.
    bool HasArgument(std::string_view argument) const;
    const std::vector<std::string>& GetArguments() const { return args_; }

    // The whole command line as one text for the log, with the values of the password options -P
    // and -E (every occurrence) replaced by kMask. After a bare "-P" or "-E" the next argument is
    // masked whatever it looks like, so a password that begins with "-" is not logged either.
    std::string GetLoggableText() const;

    // Option M's value as MiB: 1000 or more gives 1000; 0, negative or unreadable gives 10.
    static std::int64_t ClampMultiRequestMiB(std::string_view value);
    // The same in bytes.
    static std::uint64_t MultiRequestBytes(std::string_view value);

private:
    std::vector<std::string> args_;
};

}  // namespace wendra
