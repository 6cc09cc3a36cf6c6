/*
 * Tests how CCommandLine reads its arguments: single-letter options with their values, long
 * options, the loggable text with passwords masked, and clamping of the multi-request size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace wendra {
namespace {

using Args = std::vector<std::string>;

Args WithProgram(Args args) {
    // Prepends a program path, since the first argument is never read as an option.
    args.insert(args.begin(), "/usr/bin/wendra-cli");
    return args;
}

TEST(CommandLineTest, OptionValues) {
    // found tells whether the option is present, and value stays "unchanged" when it is not. A
    // value is "" when the option is present but the next argument is another option or there is
    // nothing after it.
    const struct {
        Args args;
        char letter;
        bool found;
        const char* value;
    } cases[] = {
        {{"-Ltrace"}, 'L', true, "trace"},                  // value in the same argument
        {{"-L", "trace"}, 'L', true, "trace"},              // value in the next argument
        {{"-S", "/home/u/dir"}, 'S', true, "/home/u/dir"},  // a path is a value, not an option
        {{"/S", "de"}, 'S', false, "unchanged"},            // "/" does not begin an option
        {{"-l", "trace"}, 'L', false, "unchanged"},         // letters are compared exactly
        {{"-L", "trace"}, 'l', false, "unchanged"},
        {{"-A", "-U", "bob"}, 'A', true, ""},  // no value when the next is an option
        {{"-A", "-U", "bob"}, 'U', true, "bob"},
        {{"-Afirst", "-Asecond"}, 'A', true, "first"},  // the first occurrence counts
        {{"-A", "-Asecond"}, 'A', true, ""},
        {{"-L"}, 'L', true, ""},  // at the end
        {{"-B", "-M", "20"}, 'B', true, ""},
        {{"-M", "20", "-B"}, 'M', true, "20"},
        {{"-A", "--later", "x"}, 'A', true, ""},          // a long option is no value
        {{"--Level", "trace"}, 'L', false, "unchanged"},  // and no letter option
        {{"--", "-Lx"}, 'L', true, "x"},
        {{"-"}, '-', false, "unchanged"},
        {{"-P", ""}, 'P', true, ""},
        {{"-U", "with space"}, 'U', true, "with space"},
        {{}, 'L', false, "unchanged"},
    };
    for (const auto& c : cases) {
        const CCommandLine commandLine(WithProgram(c.args));
        std::string value = "unchanged";
        EXPECT_EQ(commandLine.GetCommandLineOption(value, c.letter), c.found)
            << ::testing::PrintToString(c.args) << " " << c.letter;
        EXPECT_EQ(value, c.value) << ::testing::PrintToString(c.args) << " " << c.letter;
    }
}

TEST(CommandLineTest, ProgramNameIsNoOption) {
    // Built without WithProgram, so the only argument stands where the program name goes.
    const CCommandLine commandLine(Args{"-Lprogram"});
    std::string value;
    EXPECT_FALSE(commandLine.GetCommandLineOption(value, 'L'));
    EXPECT_FALSE(commandLine.HasArgument("-Lprogram"));
}

TEST(CommandLineTest, ArgcArgvForm) {
    const char* argv[] = {"wendra-cli", "-U", "bob", nullptr};
    // argc is 3, leaving out the terminating nullptr.
    const CCommandLine commandLine(3, argv);
    std::string value;
    EXPECT_TRUE(commandLine.GetCommandLineOption(value, 'U'));
    EXPECT_EQ(value, "bob");
}

TEST(CommandLineTest, LongOptions) {
    const CCommandLine commandLine(WithProgram({"-L", "trace", "--help", "-x", "--work-dir=/tmp"}));
    // Long options come back in order with "=value" kept whole; the short "-x" is not among them.
    EXPECT_EQ(commandLine.GetLongOptions(), (Args{"--help", "--work-dir=/tmp"}));
    EXPECT_TRUE(commandLine.HasArgument("--help"));
    EXPECT_FALSE(commandLine.HasArgument("-h"));
}

TEST(CommandLineTest, LoggableTextMasksPasswords) {
    // -P and -E values are masked in either form, even when the value looks like an option. Other
    // letters, including a lower-case -p, stay readable. Arguments with spaces and empty ones are
    // quoted, and the program name is never masked.
    const struct {
        Args args;
        const char* text;
    } cases[] = {
        {{"wendra-cli", "-L", "trace", "-A", "acme", "-P", "secret"}, "wendra-cli -L trace -A acme -P ****"},
        {{"wendra-cli", "-Psecret", "-U", "bob"}, "wendra-cli -P**** -U bob"},
        {{"wendra-cli", "-Esecret"}, "wendra-cli -E****"},
        {{"wendra-cli", "-E", "secret", "-Lsecret"}, "wendra-cli -E **** -Lsecret"},
        {{"wendra-cli", "-P", "-secret"}, "wendra-cli -P ****"},  // a password that looks like an option
        {{"wendra-cli", "-Pfirst", "-P", "secret"}, "wendra-cli -P**** -P ****"},
        {{"wendra-cli", "-P"}, "wendra-cli -P"},
        {{"wendra-cli", "-p", "plain"}, "wendra-cli -p plain"},
        {{"wendra-cli", "-A", "my company", ""}, "wendra-cli -A \"my company\" \"\""},
        {{"/opt/my apps/wendra-cli", "-B"}, "\"/opt/my apps/wendra-cli\" -B"},
        {{"-Psecret"}, "-Psecret"},  // the program name is no option
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCommandLine(c.args).GetLoggableText(), c.text);
    }
}

TEST(CommandLineTest, MultiRequestSizeIsClamped) {
    // Values above 1000 become 1000, while zero, negative and non-numeric values become 10.
    // Leading digits are read up to the first non-digit, a leading space or '+' is accepted, and
    // an overflowing number becomes 1000.
    const struct {
        const char* value;
        std::int64_t mib;
    } cases[] = {
        {"1", 1},       {"10", 10},     {"999", 999}, {"1000", 1000},
        {"1001", 1000}, {"5000", 1000}, {"0", 10},    {"-5", 10},
        {"-5000", 10},  {"-0", 10},     {"abc", 10},  {"", 10},
        {"12abc", 12},  {" 7", 7},      {"+3", 3},    {"99999999999999999999999", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCommandLine::ClampMultiRequestMiB(c.value), c.mib) << c.value;
        // The byte count is the clamped MiB times 1,048,576, so "3" gives 3,145,728.
        EXPECT_EQ(CCommandLine::MultiRequestBytes(c.value), static_cast<std::uint64_t>(c.mib) * 1'048'576u)
            << c.value;
    }
}

}  // namespace
}  // namespace wendra
