#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/BuildInfo.h"
#include "app/LogLines.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;

const std::string kProgram = std::string(WENDRA_BIN_DIR) + "/wendra-cli";

std::string ExpectedVersion() {
    std::string version = std::to_string(build::kVersionMajor) + "." + std::to_string(build::kVersionMinor) +
                          "." + std::to_string(build::kVersionPatch) + "." +
                          std::to_string(build::kVersionTweak);
#ifdef WENDRA_DEBUG_BUILD
    version += "D";
#endif
    return version;
}

// Runs the program with TMPDIR set to the folder; stdout and stderr land in files there.
int RunCli(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words{std::string("TMPDIR=").append(ShellQuote(dir.path().string())),
                                   ShellQuote(kProgram)};
    for (const std::string& arg : args)
        words.push_back(ShellQuote(arg));
    words.push_back(std::string(">").append(ShellQuote((dir / "out.txt").string())));
    words.push_back(std::string("2>").append(ShellQuote((dir / "err.txt").string())));
    std::string command;
    for (const std::string& word : words)
        command.append(word).append(" ");
    return RunShell(command);
}

// "LEVEL|message" per line; each line must have the log's form.
std::vector<std::string> LogMessages(const std::string& content) {
    std::string problem;
    std::vector<std::string> messages = test::LogMessages(content, problem);
    EXPECT_EQ(problem, "");
    return messages;
}

TEST(WendraCliTest, RunLogsStartCommandLineLevelAndEndWithoutPasswords) {
    const std::string start =
        std::string("START|") + build::kProductName + " [" + ExpectedVersion() + "] " + build::kLegalNotice;
    const struct {
        std::vector<std::string> args;
        const char* commandLine;  // as logged after the program path; nullptr: not logged
        const char* level;
    } cases[] = {
        {{"-L", "trace", "-A", "acme", "-P", "secret"}, "-L trace -A acme -P ****", "TRACE"},
        {{"-Ltrace", "-Esecret", "-U", "bob"}, "-Ltrace -E**** -U bob", "TRACE"},
        {{"-L", "Debug", "-P", "secret", "-E", "secret"}, "-L Debug -P **** -E ****", "DEBUG"},
        {{"-L", "trace", "-Psecret", "-P", "-secret"}, "-L trace -P**** -P ****", "TRACE"},
        {{"-A", "acme", "-P", "secret"}, nullptr, "INFO"},
        {{"-l", "trace", "-Psecret"}, nullptr, "INFO"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(RunCli(dir, c.args), 0) << ::testing::PrintToString(c.args);
        const fs::path log = dir / "WendraLog.txt";
        const std::string content = ReadFileBytes(log);
        EXPECT_EQ(content.find("secret"), std::string::npos) << content;

        std::vector<std::string> expected{start};
        if (c.commandLine != nullptr) expected.push_back("DEBUG|" + kProgram + " " + c.commandLine);
        expected.push_back(std::string("INFO|LogLevel: ") + c.level);
        expected.push_back("END| ");
        EXPECT_EQ(LogMessages(content), expected) << ::testing::PrintToString(c.args);

        struct stat status {};
        ASSERT_EQ(::stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
    }
}

TEST(WendraCliTest, SecondRunAppendsToTheLog) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, {}), 0);
    ASSERT_EQ(RunCli(dir, {"-L", "warning"}), 0);
    ASSERT_EQ(RunCli(dir, {"-B"}), 0);
    const std::vector<std::string> messages = LogMessages(ReadFileBytes(dir / "WendraLog.txt"));
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].substr(0, 6), "START|");
    EXPECT_EQ(messages[3].substr(0, 6), "START|");
    EXPECT_EQ(messages[5], "END| ");
}

TEST(WendraCliTest, HelpPrintsOptionsAndLogsNothing) {
    for (const char* help : {"--help", "-h"}) {
        TempDir dir;
        ASSERT_EQ(RunCli(dir, {"-L", "trace", help}), 0) << help;
        const std::string out = ReadFileBytes(dir / "out.txt");
        for (const char* option : {"-L", "-S", "-B", "-A", "-U", "-P", "-E", "-M"}) {
            EXPECT_NE(out.find(std::string("\n  ").append(option).append(" ")), std::string::npos) << option;
        }
        EXPECT_FALSE(fs::exists(dir / "WendraLog.txt")) << help;
    }
}

TEST(WendraCliTest, UnknownLongOptionIsRefusedWithoutLogging) {
    TempDir dir;
    EXPECT_EQ(RunCli(dir, {"--no-such-option"}), 2);
    EXPECT_NE(ReadFileBytes(dir / "err.txt").find("--no-such-option"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "WendraLog.txt"));
}

}  // namespace
}  // namespace wendra
