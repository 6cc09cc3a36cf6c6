/*
 * Tests the console's option parser and the routine that hides secrets in the process's own
 * argument bytes. Each case puts the program name in front of its arguments, calls
 * CConsoleOptions::Parse, and checks the parsed fields and applicationArguments.
 * applicationArguments is the list handed to the application, with long options rewritten as
 * --name=value and the proxy password masked. The refused cases check the exact error text. One
 * test feeds applicationArguments to CCommandLine to check what the application reads and logs,
 * and the last one runs ConcealSecretArguments on a writable argv and reads back what it
 * overwrote.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "cli/ConsoleOptions.h"

namespace wendra::cli {
namespace {

using Args = std::vector<std::string>;
using Optional = std::optional<std::string>;

// Each row holds the arguments after the program name and the expected parse. Letter options such
// as -A, -U or -P pass to the application untouched. Repeated variants collapse into the list
// (north, south, north gives north, south), but every occurrence still reaches the application as
// --variant=NAME. When --help or -h appears anywhere, Parse succeeds even beside an unknown
// option.
TEST(ConsoleOptions, Accepted) {
    const struct {
        Args args;
        bool help;
        bool yes;
        bool forgot;
        Args variants;
        Optional folder;
        Optional proxyUser;
        Optional proxyPassword;
        // Compared after the program name, which the loop prepends before comparing.
        Args application;  // after the program
    } cases[] = {
        {{}, false, false, false, {}, {}, {}, {}, {}},
        {{"-A", "acme", "-Ubob", "-P", "secret", "-B", "-M", "1"},
         false,
         false,
         false,
         {},
         {},
         {},
         {},
         {"-A", "acme", "-Ubob", "-P", "secret", "-B", "-M", "1"}},
        {{"--variant", "north", "--variant=south", "--variant", "north"},
         false,
         false,
         false,
         {"north", "south"},
         {},
         {},
         {},
         {"--variant=north", "--variant=south", "--variant=north"}},
        // A long option's value may look like a letter option or a path.
        {{"--folder", "-Sde", "--proxy-user", "/x"},
         false,
         false,
         false,
         {},
         "-Sde",
         "/x",
         {},
         {"--folder=-Sde", "--proxy-user=/x"}},
        {{"--folder=/data/orva", "--yes", "-L", "trace"},
         false,
         true,
         false,
         {},
         "/data/orva",
         {},
         {},
         {"--folder=/data/orva", "--yes", "-L", "trace"}},
        // The proxy password never reaches the application's (logged) command line.
        {{"--proxy-user", "px", "--proxy-password", "s3cret"},
         false,
         false,
         false,
         {},
         {},
         "px",
         "s3cret",
         {"--proxy-user=px", "--proxy-password=****"}},
        {{"--proxy-password="}, false, false, false, {}, {}, {}, "", {"--proxy-password=****"}},
        {{"--forgot-password", "-S", "de"},
         false,
         false,
         true,
         {},
         {},
         {},
         {},
         {"--forgot-password", "-S", "de"}},
        // A bare letter takes the next argument unless it begins with "-", as the start-up does.
        {{"-P", "-secret", "-U"}, false, false, false, {}, {}, {}, {}, {"-P", "-secret", "-U"}},
        {{"-l", "trace"}, false, false, false, {}, {}, {}, {}, {"-l", "trace"}},
        {{"--help", "--bogus"}, true, false, false, {}, {}, {}, {}, {}},
        {{"--bogus", "-h"}, true, false, false, {}, {}, {}, {}, {}},
    };
    // Every case gets a fresh CConsoleOptions and error string, so no state carries over between
    // rows.
    for (const auto& c : cases) {
        Args args{"wendra-cli"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CConsoleOptions options;
        std::string error;
        // The printed argument list labels each failed expectation with the row that caused it.
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_TRUE(options.Parse(args, error)) << name;
        EXPECT_EQ(error, "") << name;
        EXPECT_EQ(options.help, c.help) << name;
        // For help rows only success, the empty error and the help flag are checked; the other
        // fields are left alone.
        if (c.help) continue;
        EXPECT_EQ(options.assumeYes, c.yes) << name;
        EXPECT_EQ(options.forgotPassword, c.forgot) << name;
        EXPECT_EQ(options.variants, c.variants) << name;
        EXPECT_EQ(options.folder, c.folder) << name;
        EXPECT_EQ(options.proxyUser, c.proxyUser) << name;
        EXPECT_EQ(options.proxyPassword, c.proxyPassword) << name;
        // applicationArguments keeps the program name as its first element, like argv.
        Args application{"wendra-cli"};
        application.insert(application.end(), c.application.begin(), c.application.end());
        EXPECT_EQ(options.applicationArguments, application) << name;
    }
}

// Each row must make Parse return false with exactly this message. "--bogus=1" is reported without
// its value. A trailing "--folder" lacks a value, while "--folder=" gives an empty one and gets a
// different message. "-A acme bob" shows that a letter takes one value, so "bob" is a stray
// argument. With "--bogus --folder" the first fault is the one reported.
TEST(ConsoleOptions, Refused) {
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--folder"}, "option '--folder' needs a value"},
        {{"--folder="}, "option '--folder' needs a folder"},
        {{"--variant="}, "option '--variant' needs a name"},
        {{"--folder", "a", "--folder", "b"}, "option '--folder' given more than once"},
        {{"--proxy-user", "a", "--proxy-user=b"}, "option '--proxy-user' given more than once"},
        {{"--yes=no"}, "option '--yes' takes no value"},
        {{"download"}, "unexpected argument 'download'"},
        {{"-A", "acme", "bob"}, "unexpected argument 'bob'"},
        {{"--bogus", "--folder"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        Args args{"wendra-cli"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CConsoleOptions options;
        std::string error;
        EXPECT_FALSE(options.Parse(args, error)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
    }
}

// "-Sfr" is the value of --folder and "-Ptop" the value of --proxy-password, so the application
// must find only the standalone -S de and -P pw. The loggable text must hide both passwords but
// keep the folder value, which merely looks like a letter option.
TEST(ConsoleOptions, TheApplicationSeesTheLetterOptionsOnly) {
    CConsoleOptions options;
    std::string error;
    ASSERT_TRUE(options.Parse(
        {"wendra-cli", "--folder", "-Sfr", "-S", "de", "--proxy-password", "-Ptop", "-P", "pw"}, error));
    const CCommandLine commandLine(options.applicationArguments);
    std::string value;
    ASSERT_TRUE(commandLine.GetCommandLineOption(value, 'S'));
    EXPECT_EQ(value, "de");
    ASSERT_TRUE(commandLine.GetCommandLineOption(value, 'P'));
    EXPECT_EQ(value, "pw");
    const std::string logged = commandLine.GetLoggableText();
    EXPECT_EQ(logged.find("top"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("pw"), std::string::npos) << logged;
    EXPECT_NE(logged.find("--folder=-Sfr"), std::string::npos) << logged;
}

// The process's own argument bytes, as /proc/PID/cmdline shows them to every user.
TEST(ConsoleOptions, SecretsAreOverwrittenInThePlaceOfTheArguments) {
    // Every secret value, given after -P, after -E, or to --proxy-password in either form, is
    // replaced by as many '*' as it has bytes, so the argument keeps its length. Lowercase -p is
    // not a secret option. An empty --proxy-password= value and a -P at the very end have nothing
    // to replace.
    const struct {
        Args args;      // after the program
        Args expected;  // the same after concealing
    } cases[] = {
        {{"-P", "secret", "-A", "acme"}, {"-P", "******", "-A", "acme"}},
        {{"-Psecret", "-Ubob"}, {"-P******", "-Ubob"}},
        {{"-Esecret", "-E", "hex0"}, {"-E******", "-E", "****"}},
        {{"--proxy-password=pw", "--proxy-user", "u"}, {"--proxy-password=**", "--proxy-user", "u"}},
        {{"--proxy-password", "-pw-", "-Ppass"}, {"--proxy-password", "****", "-P****"}},
        // every occurrence, also the ones after the first that do not count
        {{"-Pone", "-P", "two"}, {"-P***", "-P", "***"}},
        // a bare -P hides the next argument whatever it looks like, as the log does
        {{"-P", "-secret"}, {"-P", "*******"}},
        // a value of another option is no option; a letter at the end has nothing to hide
        {{"--folder", "-Pdir", "-L", "TRACE", "-P"}, {"--folder", "-Pdir", "-L", "TRACE", "-P"}},
        {{"--proxy-password="}, {"--proxy-password="}},
        {{"-p", "lower", "-Pwd"}, {"-p", "lower", "-P**"}},
    };
    for (const auto& c : cases) {
        // storage owns the bytes and argv points into them, as a real argv points into the
        // process's argument area, so the overwrite happens in these strings.
        std::vector<std::string> storage{"wendra-cli"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        // A real argv ends with a null pointer after the last argument.
        argv.push_back(nullptr);
        // The count includes the program name, as argc does.
        CConsoleOptions::ConcealSecretArguments(static_cast<int>(storage.size()), argv.data());
        Args seen;
        // Index 0 is the program name, which is never concealed, so reading starts at 1.
        for (std::size_t i = 1; i < storage.size(); ++i)
            seen.emplace_back(argv[i]);  // up to the terminating zero, which stays
        EXPECT_EQ(seen, c.expected) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace wendra::cli
