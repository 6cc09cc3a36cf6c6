/*
 * Runs the built wendra-cli end to end, each case in a fresh temporary folder with a scrubbed
 * environment, and checks its exit code, the out.txt and err.txt files that capture its output,
 * and the WendraLog.txt it writes there. RunCli builds the env command line. BuiltInConfiguration
 * edits a copy of the source tree's configuration XML, and PackConfiguration turns it into a file
 * for WENDRA_CONFIG. No run has a terminal and most lack access data, so they stop at the login
 * with exit code 3. That leaves the start-up part of the log open to inspection. The expected hint
 * text is built from kCompany, kUser and kPassword in the order the program names them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/BuildInfo.h"
#include "app/LogLines.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::WriteFileBytes;

// Path of the built binary. It also appears in the expected DEBUG command-line lines and is cut
// out of the log before the search for secrets.
const std::string kProgram = std::string(WENDRA_BIN_DIR) + "/wendra-cli";
const std::string kPublish = std::string(WENDRA_BIN_DIR) + "/wendra-publish";

std::string ExpectedVersion() {
    std::string version = std::to_string(build::kVersionMajor) + "." + std::to_string(build::kVersionMinor) +
                          "." + std::to_string(build::kVersionPatch) + "." +
                          std::to_string(build::kVersionTweak);
#ifdef WENDRA_DEBUG_BUILD
    version += "D";
#endif
    return version;
}

// Runs the program in a clean environment (no locale, no WENDRA_CONFIG, HOME and TMPDIR in the
// folder) plus the given "NAME=value" settings; stdout and stderr land in files there.
int RunCli(const TempDir& dir, const std::vector<std::string>& args,
           const std::vector<std::string>& environment = {}) {
    // Starting with env confines the unsets and settings to the child, so the test runner's locale
    // and configuration variables cannot pick the language or the configuration.
    std::vector<std::string> words{"env"};
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "WENDRA_CONFIG", "XDG_DOWNLOAD_DIR",
                             "XDG_CONFIG_HOME"}) {
        words.push_back("-u");
        words.push_back(name);
    }
    // HOME and TMPDIR point at the folder; the tests then expect WendraLog.txt directly in it and
    // a separate folder per case.
    words.push_back("HOME=" + dir.path().string());
    words.push_back("TMPDIR=" + dir.path().string());
    // The caller's settings come after the unset list, so a case can still set a variable that
    // list removes, such as LANG or LANGUAGE.
    words.insert(words.end(), environment.begin(), environment.end());
    words.push_back(kProgram);
    words.insert(words.end(), args.begin(), args.end());
    // Returns the program's exit code; its standard output and error streams end up in out.txt and
    // err.txt in the folder.
    return test::RunWithOutputIn(dir.path(), words);
}

// Packs a configuration document with the publisher; the path for WENDRA_CONFIG.
fs::path PackConfiguration(const TempDir& dir, const std::string& name, const std::string& xml) {
    // The name gives both file names, e.g. "staging" becomes staging.xml and staging.bin in the
    // folder.
    const fs::path source = dir / (name + ".xml");
    const fs::path packed = dir / (name + ".bin");
    WriteFileBytes(source, xml);
    // An expectation rather than an assertion, so the test goes on with the path even if packing
    // failed.
    EXPECT_EQ(RunShell(ShellQuote(kPublish) + " pack-config " + ShellQuote(source.string()) + " " +
                       ShellQuote(packed.string())),
              0);
    return packed;
}

// The built-in configuration document with some of its values replaced.
std::string BuiltInConfiguration(const std::vector<std::pair<std::string, std::string>>& replacements) {
    // The document is read afresh from the source tree on each call, and the replacements are
    // applied in the given order.
    std::string xml = ReadFileBytes(std::string(WENDRA_SOURCE_DIR) + "/data/wendra-config.xml");
    for (const auto& [from, to] : replacements) {
        // Only the first occurrence is replaced. A pattern that is not found fails the test and
        // leaves the text as it was, so a change to the built-in document shows up instead of
        // passing unnoticed.
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    return xml;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "LEVEL|message" per line; each line must have the log's form.
std::vector<std::string> LogMessages(const std::string& content) {
    std::string problem;
    // The helper reports through problem any line that lacks the log's form; an empty problem
    // means every line was parsed.
    std::vector<std::string> messages = test::LogMessages(content, problem);
    EXPECT_EQ(problem, "");
    return messages;
}

// Without the complete access data and without a terminal to ask at, a run ends at the login.
constexpr int kLoginFailed = 3;
const std::string kAccessDataMessage = "Please check your account data!";
// How a run without a terminal names the access data it lacks.
const std::string kCompany = "the company id with -A ID";
const std::string kUser = "the user name with -U NAME";
const std::string kPassword = "the password with WENDRA_PASSWORD, -P PASS or -E HEX";

// Joins the missing items with "; ". For {kCompany, kUser} this gives "wendra-cli: no terminal to
// ask; give the company id with -A ID; the user name with -U NAME".
std::string AccessDataHint(const std::vector<std::string>& missing) {
    std::string hint = "wendra-cli: no terminal to ask; give ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        hint += (i == 0 ? "" : "; ") + missing[i];
    return hint;
}
// The hint for a run given no access data at all, with the newline that ends it on the error
// stream.
const std::string kNoAccessDataHint = AccessDataHint({kCompany, kUser, kPassword}) + "\n";

// Each case gives the arguments, the command line as it should be logged with passwords masked,
// the resulting level, and which access data the hint must name.
TEST(WendraCliTest, RunLogsStartCommandLineLevelAndEndWithoutPasswords) {
    const std::string start =
        std::string("START|") + build::kProductName + " [" + ExpectedVersion() + "] " + build::kLegalNotice;
    const struct {
        std::vector<std::string> args;
        const char* commandLine;  // as logged after the program path; nullptr: not logged
        const char* level;
        bool enciphered;                   // -E without -P: no preset, a warning instead
        std::vector<std::string> missing;  // the access data named as missing, in this order
    } cases[] = {
        {{"-L", "trace", "-A", "acme", "-P", "secret"}, "-L trace -A acme -P ****", "TRACE", false, {kUser}},
        {{"-Ltrace", "-Esecret", "-U", "bob"}, "-Ltrace -E**** -U bob", "TRACE", true, {kCompany, kPassword}},
        {{"-L", "Debug", "-P", "secret", "-E", "secret"},
         "-L Debug -P **** -E ****",
         "DEBUG",
         false,
         {kCompany, kUser}},
        {{"-L", "trace", "-Psecret", "-P", "-secret"},
         "-L trace -P**** -P ****",
         "TRACE",
         false,
         {kCompany, kUser}},
        {{"-A", "acme", "-P", "secret"}, nullptr, "INFO", false, {kUser}},
        {{"-l", "trace", "-Psecret"}, nullptr, "INFO", false, {kCompany, kUser}},
    };
    // A new folder per case, because runs append to the log and each case must see only its own
    // lines.
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(RunCli(dir, c.args), kLoginFailed) << ::testing::PrintToString(c.args);
        const fs::path log = dir / "WendraLog.txt";
        const std::string content = ReadFileBytes(log);
        // The program's own path may hold the word (a checkout named after it): only the rest counts.
        std::string rest = content;
        // Each search resumes at the erase point, since the text after it has moved up; this
        // removes every copy of the path.
        for (std::size_t at = rest.find(kProgram); at != std::string::npos; at = rest.find(kProgram, at))
            rest.erase(at, kProgram.size());
        // Covers every spelling of the password: separate value, glued -Psecret, -Esecret, and "-P
        // -secret", where "-secret" is taken as the value.
        EXPECT_EQ(rest.find("secret"), std::string::npos) << content;

        // Expected order: START, the command line only when the level is TRACE or DEBUG, the
        // level, the configuration name, the -E warning if any, the login warning, the hint, the
        // exit code, then END.
        std::vector<std::string> expected{start};
        if (c.commandLine != nullptr) expected.push_back("DEBUG|" + kProgram + " " + c.commandLine);
        expected.push_back(std::string("INFO|") + "LogLevel: " + c.level);
        expected.push_back("INFO|ORVA Download");  // the built-in configuration's name
        if (c.enciphered)
            expected.push_back("WARNING|option E holds no enciphered password; no password preset");
        expected.push_back("WARNING|" + kAccessDataMessage);
        // The error stream gets the same hint as the log, ended by a newline.
        const std::string hints = AccessDataHint(c.missing) + "\n";
        expected.push_back("INFO|" + AccessDataHint(c.missing));
        expected.push_back("INFO|exit code 3 (login failed)");
        expected.push_back("END| ");
        EXPECT_EQ(LogMessages(content), expected) << ::testing::PrintToString(c.args);

        // The log's permission bits must be owner read/write only; masking with 07777 drops the
        // file-type bits from st_mode.
        struct stat status {};
        ASSERT_EQ(::stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
        // The start-up's warning is shown, then why the login failed.
        EXPECT_EQ(
            ReadFileBytes(dir / "err.txt"),
            std::string(c.enciphered ? "option E holds no enciphered password; no password preset\n" : "") +
                "ORVA Download: " + kAccessDataMessage + "\n" + hints);
    }
}

// The log must carry the lines of several runs. Run one logs 7 lines, indices 0–6. Run two at
// WARNING logs only its warning, index 7, with no START or END. Run three with -B logs 8 lines,
// indices 8–15, the beta line being the extra one: 7 + 1 + 8 = 16.
TEST(WendraCliTest, SecondRunAppendsToTheLog) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, {}), kLoginFailed);
    ASSERT_EQ(RunCli(dir, {"-L", "warning"}), kLoginFailed);  // only the login's warning reaches the log
    ASSERT_EQ(RunCli(dir, {"-B"}), kLoginFailed);
    const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
    ASSERT_EQ(messages.size(), 16u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0].substr(0, 6), "START|");
    EXPECT_EQ(messages[3], "WARNING|" + kAccessDataMessage);
    EXPECT_EQ(messages[4], "INFO|" + AccessDataHint({kCompany, kUser, kPassword}));
    // The outcome is recorded before the closing line.
    EXPECT_EQ(messages[5], "INFO|exit code 3 (login failed)");
    EXPECT_EQ(messages[6], "END| ");
    EXPECT_EQ(messages[7], "WARNING|" + kAccessDataMessage);
    EXPECT_EQ(messages[8].substr(0, 6), "START|");
    // Option B without a value: the beta line follows the name.
    EXPECT_EQ(messages[10], "INFO|ORVA Download");
    EXPECT_EQ(messages[11], "INFO|secure update BETA download");
    EXPECT_EQ(messages[15], "END| ");
}

// Each case's file either has bytes that do not form a configuration or does not exist; each must
// end the start-up with exit code 1.
TEST(WendraCliTest, DamagedConfigurationFileFailsWith1001) {
    const struct {
        const char* name;
        std::string bytes;   // empty: no file
        const char* reason;  // in the words that name the file
    } cases[] = {
        {"damaged", "not a configuration at all, just text", "not a valid configuration"},
        {"plain XML", "<?xml version=\"1.0\"?><root/>", "not a valid configuration"},
        {"missing", "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "config.bin";
        // The empty-bytes case writes no file, so WENDRA_CONFIG names a path that does not exist.
        if (!c.bytes.empty()) WriteFileBytes(file, c.bytes);
        EXPECT_EQ(RunCli(dir, {}, {"WENDRA_CONFIG=" + file.string()}), 1);
        const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
        EXPECT_TRUE(Contains(messages, "ERROR|initialization of the data provider failed (1001)"))
            << ::testing::PrintToString(messages);
        // The configuration never loaded, so its name is not logged.
        EXPECT_FALSE(Contains(messages, "INFO|ORVA Download"));
        EXPECT_EQ(messages.back(), "END| ");
        // The first line's caption is the product name, not a configured one; the second line
        // names the file and the reason for the failure.
        EXPECT_EQ(ReadFileBytes(dir / "err.txt"),
                  std::string(build::kProductName) + ": initialization of the data provider failed (1001)\n" +
                      "wendra-cli: cannot load the configuration \"" + file.string() + "\": " + c.reason +
                      " (1001)\n");
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
    }
}

TEST(WendraCliTest, PackedConfigurationFromTheEnvironmentIsUsed) {
    TempDir dir;
    // Two replacements, the product name and the Environment value, so the log shows that the
    // packed file, not the built-in document, was used.
    const fs::path packed = PackConfiguration(
        dir, "staging",
        BuiltInConfiguration(
            {{"value=\"ORVA Download\"", "value=\"ORVA Staging Download\""},
             {"name=\"Environment\" value=\"PROD\"", "name=\"Environment\" value=\"Staging\""}}));
    ASSERT_EQ(RunCli(dir, {}, {"WENDRA_CONFIG=" + packed.string()}), kLoginFailed)
        << ReadFileBytes(dir / "err.txt");
    const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
    // The run records where its configuration came from.
    EXPECT_TRUE(Contains(messages, "INFO|configuration from WENDRA_CONFIG: " + packed.string()));
    EXPECT_TRUE(Contains(messages, "INFO|ORVA Staging Download")) << ::testing::PrintToString(messages);
    EXPECT_TRUE(Contains(messages, "INFO|Staging"));
    EXPECT_FALSE(Contains(messages, "INFO|ORVA Download"));
    // The configured name is the caption of the messages.
    EXPECT_EQ(ReadFileBytes(dir / "err.txt"),
              "ORVA Staging Download: " + kAccessDataMessage + "\n" + kNoAccessDataHint);
}

// The running kernel's "major.minor" and a minimum one minor release above it.
void RunningVersion(std::string& running, std::string& above) {
    // Reads the kernel release, e.g. "6.8.0-45-generic"; sscanf takes 6 and 8, giving running
    // "6.8" and above "6.9".
    struct utsname name {};
    ASSERT_EQ(::uname(&name), 0);
    unsigned major = 0;
    unsigned minor = 0;
    ASSERT_EQ(std::sscanf(name.release, "%u.%u", &major, &minor), 2) << name.release;
    running = std::to_string(major) + "." + std::to_string(minor);
    above = std::to_string(major) + "." + std::to_string(minor + 1);
}

// The minimum in the configuration, "4.19" in the built-in document, is raised to one minor
// release above the running kernel, so every case fails the version check with code 1002.
TEST(WendraCliTest, SystemBelowTheMinimumFailsWith1002InTheUsersLanguage) {
    std::string running;
    std::string above;
    RunningVersion(running, above);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        const char* message;
        const char* localeLine;  // nullptr: none
    } cases[] = {
        {{},
         {},
         "The installed version of Windows is not supported by ORVA. Download is therefore not possible.",
         nullptr},
        {{"-S", "de"},
         {},
         "Die installierte Windows-Version wird nicht von ORVA unterstützt. Ein Download ist daher nicht "
         "möglich.",
         nullptr},
        {{},
         {"LANG=fr_FR.UTF-8"},
         "La version de Windows installée n'est pas prise en charge par ORVA. Le téléchargement n'est donc "
         "pas "
         "possible.",
         "INFO|LANG=fr_FR.UTF-8 iso=fr"},
        {{"-Sde"},
         {"LANG=fr_FR.UTF-8"},
         "Die installierte Windows-Version wird nicht von ORVA unterstützt. Ein Download ist daher nicht "
         "möglich.",
         nullptr},
        {{},
         {"LANGUAGE=it:fr", "LANG=fr_FR.UTF-8"},
         "La versione di Windows installata non è supportata da ORVA. Non è quindi possibile eseguire il "
         "download.",
         "INFO|LANGUAGE=it iso=it"},
        {{},
         {"LC_ALL=C", "LANG=fr_FR.UTF-8"},
         "The installed version of Windows is not supported by ORVA. Download is therefore not possible.",
         "INFO|LC_ALL=C iso="},
    };
    // One packed configuration serves every case; each case only adds its own language settings.
    TempDir configDir;
    const fs::path packed = PackConfiguration(
        configDir, "new-kernel", BuiltInConfiguration({{"value=\"4.19\"", "value=\"" + above + "\""}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.environment));
        TempDir dir;
        std::vector<std::string> environment = c.environment;
        environment.push_back("WENDRA_CONFIG=" + packed.string());
        // Only a non-zero exit is required here; the check is on the message and the log line.
        EXPECT_NE(RunCli(dir, c.args, environment), 0);
        const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
        // The log line quotes the comparison, e.g. "6.8 < 6.9".
        EXPECT_TRUE(
            Contains(messages, "ERROR|windows version too low (1002) [\"" + running + " < " + above + "\"]"))
            << ::testing::PrintToString(messages);
        EXPECT_EQ(ReadFileBytes(dir / "err.txt"), std::string("ORVA Download: ") + c.message + "\n");
        // A locale line is expected only when the language came from the environment. With -S
        // given, as in "-Sde" with LANG=fr_FR.UTF-8, no line holds " iso=". LANGUAGE=it:fr yields
        // its first entry, it, and LC_ALL=C yields an empty code and English text.
        if (c.localeLine != nullptr) {
            EXPECT_TRUE(Contains(messages, c.localeLine));
        } else {
            for (const std::string& message : messages)
                EXPECT_EQ(message.find(" iso="), std::string::npos) << message;
        }
    }

    // Exactly the running version passes.
    TempDir dir;
    // A minimum equal to the running version gets past the check to the usual login failure, so
    // the check rejects only a strictly lower version.
    const fs::path equal = PackConfiguration(
        dir, "same-kernel", BuiltInConfiguration({{"value=\"4.19\"", "value=\"" + running + "\""}}));
    EXPECT_EQ(RunCli(dir, {}, {"WENDRA_CONFIG=" + equal.string()}), kLoginFailed)
        << ReadFileBytes(dir / "err.txt");
    EXPECT_EQ(ReadFileBytes(dir / "err.txt"),
              "ORVA Download: " + kAccessDataMessage + "\n" + kNoAccessDataHint);
}

// Both spellings print the help and exit 0. No log is written, even with -L trace given before
// them.
TEST(WendraCliTest, HelpPrintsOptionsAndLogsNothing) {
    for (const char* help : {"--help", "-h"}) {
        TempDir dir;
        ASSERT_EQ(RunCli(dir, {"-L", "trace", help}), 0) << help;
        const std::string out = ReadFileBytes(dir / "out.txt");
        for (const char* option :
             {"-L", "-S", "-B", "-A", "-U", "-P", "-E", "-M", "--variant", "--folder", "--yes",
              "--proxy-user", "--proxy-password", "--forgot-password", "-h, --help"}) {
            // Each option has to start a help line, indented by two spaces and followed by a
            // space.
            EXPECT_NE(out.find(std::string("\n  ").append(option).append(" ")), std::string::npos) << option;
        }
        EXPECT_NE(out.find("Exit codes: 0 finished, 1 start-up failed, 2 usage, 3 login failed,\n"
                           "4 nothing to download, 5 failed, 6 aborted."),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists(dir / "WendraLog.txt")) << help;
    }
}

// A script's failed run leaves its reason in the log as well, not only on its error stream.
TEST(WendraCliTest, UsageErrorsAreRefusedAndLogged) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--no-such-option"}, "unknown option '--no-such-option'"},
        {{"-A", "acme", "--folder"}, "option '--folder' needs a value"},
        {{"--yes", "install"}, "unexpected argument 'install'"},
        {{"--tries", "x"}, "option '--tries' needs a number from 0 to 100"},
    };
    // Usage errors exit with 2, print the message plus a pointer to --help, and leave exactly one
    // INFO line in the log, with no START or END.
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_EQ(RunCli(dir, c.args), 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(ReadFileBytes(dir / "err.txt"),
                  "wendra-cli: " + std::string(c.message) + "\nTry 'wendra-cli --help'.\n");
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
        EXPECT_EQ(LogMessages(ReadFileBytes(dir / "WendraLog.txt")),
                  std::vector<std::string>{"INFO|wendra-cli: usage error: " + std::string(c.message)});
    }
}

// Values the start-up replaces by its default are warned about once on the error stream and
// recorded in the log; --version prints the name and version only.
TEST(WendraCliTest, IgnoredValuesAreWarnedAboutOnceAndVersionIsPrinted) {
    // Warnings at start-up list the valid values, so the expected texts are spelled out in full.
    const std::string level =
        "wendra-cli: warning: unknown log level 'loud'; INFO is used. Valid levels: TRACE, DEBUG, DETAIL, "
        "INFO, STEP, START, END, WARNING, ERROR, CRITICAL";
    const std::string language =
        "wendra-cli: warning: unknown language 'xx'; the configured default is used. "
        "Valid codes: DE, CS, DA, EL, EN, US, ES, ET, IR, FI, FR, HR, HU, IT, JA, "
        "KO, NL, NO, PL, PT, BR, RO, RU, SK, SL, SV, TR, ZH, ZH2";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"-L", "loud"}, {level}},
        {{"-Sxx"}, {language}},
        {{"-L", "loud", "-S", "xx"}, {level, language}},
        {{"-S", "de"}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_EQ(RunCli(dir, c.args), kLoginFailed) << ::testing::PrintToString(c.args);
        const std::string err = ReadFileBytes(dir / "err.txt");
        const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
        std::string first;
        for (const std::string& warning : c.warnings)
            first += warning + "\n";
        // The warnings must open the error stream, in the order of the options that caused them.
        EXPECT_EQ(err.substr(0, first.size()), first);
        for (const std::string& warning : c.warnings) {
            // Searching again one character past the first hit must find nothing, meaning the
            // warning appears on the error stream only once.
            EXPECT_EQ(err.find(warning, err.find(warning) + 1), std::string::npos) << "warned twice: " << err;
            // Each warning also appears exactly once in the log, as an INFO line.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), "INFO|" + warning), 1)
                << ::testing::PrintToString(messages);
        }
        if (c.warnings.empty()) {
            EXPECT_EQ(err.find("warning"), std::string::npos) << err;
        }
    }

    TempDir dir;
    // --version wins over a bad -L: it prints only the name and version, with no warning and no
    // log file.
    EXPECT_EQ(RunCli(dir, {"--version", "-L", "loud"}), 0);
    EXPECT_EQ(ReadFileBytes(dir / "out.txt"),
              "wendra-cli (" + std::string(build::kProductName) + ") " + ExpectedVersion() + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "err.txt"), "");
    EXPECT_FALSE(fs::exists(dir / "WendraLog.txt"));
}

TEST(WendraCliTest, TheProxyPasswordNeverReachesTheLog) {
    TempDir dir;
    EXPECT_EQ(RunCli(dir, {"-L", "trace", "--proxy-user", "px", "--proxy-password", "top-secret-proxy"}),
              kLoginFailed);
    const std::string log = ReadFileBytes(dir / "WendraLog.txt");
    EXPECT_EQ(log.find("top-secret-proxy"), std::string::npos) << log;
    // The logged command line joins the proxy options with "=" and masks the password, e.g.
    // "--proxy-password=****".
    EXPECT_TRUE(
        Contains(LogMessages(log), "DEBUG|" + kProgram + " -L trace --proxy-user=px --proxy-password=****"))
        << log;
}

// A login service that is not there: the console says which address and why, and the log at DEBUG
// holds the transport's own reason on a line of its own; above DEBUG that line stays out.
TEST(WendraCliTest, ClosedPortIsNamedWithTheTransportsReason) {
    TempDir dir;
    // A free loopback port, so the connection to the login service is refused.
    const std::string port = std::to_string(test::PickFreeLoopbackPort());
    const std::string address = "127.0.0.1:" + port;
    const fs::path packed = PackConfiguration(
        dir, "closed",
        BuiltInConfiguration(
            {{"http://127.0.0.1:8470/getmyprofile", "http://" + address + "/getmyprofile"}}));
    for (const char* level : {"debug", "info"}) {
        SCOPED_TRACE(level);
        // Runs append to the log, so it is removed before each level to keep the lines of the two
        // runs apart.
        fs::remove(dir / "WendraLog.txt");
        ASSERT_EQ(RunCli(dir, {"-L", level, "-A", "acme", "-U", "bob", "-P", "secret"},
                         {"WENDRA_CONFIG=" + packed.string()}),
                  kLoginFailed);
        const std::string err = ReadFileBytes(dir / "err.txt");
        EXPECT_NE(err.find("cannot reach the login service at " + address + ": "), std::string::npos) << err;
        // The console message ends with the transport's reason and code 3005.
        EXPECT_NE(err.find(": Connection refused (3005)\n"), std::string::npos) << err;

        const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
        const std::string prefix = "DEBUG|connect to " + address + " failed: ";
        const auto line = std::find_if(messages.begin(), messages.end(),
                                       [&](const std::string& m) { return m.starts_with(prefix); });
        // At INFO the DEBUG line with the transport's reason must be missing entirely.
        if (std::string(level) == "info") {
            EXPECT_EQ(line, messages.end());
            continue;
        }
        ASSERT_NE(line, messages.end()) << ::testing::PrintToString(messages);
        // At DEBUG the line carries the refusal followed by the libcurl code, 7.
        EXPECT_TRUE(line->starts_with(prefix + "Connection refused (libcurl 7: ")) << *line;
    }
}

}  // namespace
}  // namespace wendra
