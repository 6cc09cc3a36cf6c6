/*
 * Runs the application against a temporary TMPDIR to check where the log file goes, how the file
 * version is formatted and which start, option and end lines each -L setting lets into the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildInfo.h"
#include "app/LogLines.h"
#include "app/ScopedEnvironment.h"
#include "app/WendraApp.h"
#include "base/NotificationHandler.h"
#include "support/TempDir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for the test's lifetime and restores the previous value.
class ScopedTmpDir : public test::ScopedEnvironment {
public:
    // A nullptr value removes TMPDIR for the object's lifetime, through ScopedEnvironment.
    explicit ScopedTmpDir(const char* value) : test::ScopedEnvironment("TMPDIR", value) {}
};

// The messages of the log, "LEVEL|text" per line, after checking each line's form.
std::vector<std::string> ReadLogMessages(const fs::path& path) {
    std::string problem;
    // Any line not of the form "time prefix [level] text", or a missing final CR LF, lands in
    // problem and fails the expectation below.
    std::vector<std::string> messages = test::LogMessages(test::ReadFileBytes(path), problem);
    EXPECT_EQ(problem, "");
    return messages;
}

// An unset or empty TMPDIR falls back to /tmp, and a trailing slash does not double the separator.
TEST(WendraAppTest, LogFilePath) {
    const struct {
        const char* tmpdir;
        const char* path;
    } cases[] = {{nullptr, "/tmp/WendraLog.txt"},
                 {"", "/tmp/WendraLog.txt"},
                 {"/var/tmp/u", "/var/tmp/u/WendraLog.txt"},
                 {"/var/tmp/u/", "/var/tmp/u/WendraLog.txt"}};
    for (const auto& c : cases) {
        const ScopedTmpDir tmp(c.tmpdir);
        EXPECT_EQ(CWendraApp::GetLogFilePath(), fs::path(c.path)) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(WendraAppTest, FileVersion) {
    // Four numbers joined by dots, with D appended when the last argument is true; the debug
    // build's version ends in it.
    EXPECT_EQ(CWendraApp::FormatFileVersion(1, 0, 0, 0, false), "1.0.0.0");
    EXPECT_EQ(CWendraApp::FormatFileVersion(1, 2, 3, 4, true), "1.2.3.4D");
    EXPECT_EQ(CWendraApp::FormatFileVersion(10, 20, 300, 4000, false), "10.20.300.4000");

    std::string product, version, notice;
    CWendraApp::ReadVersionInfo(product, version, notice);
    EXPECT_EQ(product, build::kProductName);
    EXPECT_EQ(notice, build::kLegalNotice);
#ifdef WENDRA_DEBUG_BUILD
    EXPECT_TRUE(version.ends_with("D")) << version;
#else
    EXPECT_EQ(version, CWendraApp::FormatFileVersion(build::kVersionMajor, build::kVersionMinor,
                                                     build::kVersionPatch, build::kVersionTweak, false));
#endif
}

// Option L sets the log's threshold; the command line itself is logged at DEBUG.
TEST(WendraAppTest, StartAndEndLinesPerLogLevelOption) {
    std::string product, version, notice;
    CWendraApp::ReadVersionInfo(product, version, notice);
    const std::string start = "START|" + product + " [" + version + "] " + notice;
    const struct {
        std::vector<std::string> options;
        const char* levelName;
        bool commandLineLogged;
    } cases[] = {
        {{}, "INFO", false},
        {{"-L", "trace"}, "TRACE", true},
        {{"-LDebug"}, "DEBUG", true},
        {{"-L", "detail"}, "DETAIL", false},
        {{"-l", "trace"}, "INFO", false},  // another option
        {{"-L", "loud"}, "INFO", false},   // unknown level
        {{"-L"}, "INFO", false},
        {{"-L", "step"}, "STEP", false},    // "LogLevel" (INFO) itself is not logged any more
        {{"-L", "error"}, "ERROR", false},  // neither START nor END pass
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // A fresh folder per case, so each log holds only that case's lines.
        const ScopedTmpDir tmp(dir.path().c_str());
        test::ScopedEnvironment environment;
        // Removes locale and configuration variables, so the built-in configuration is what gets
        // logged.
        environment.Clean();
        std::vector<std::string> args{"wendra-cli"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The application registers its log target on start and must remove it on exit; the count
        // taken here is compared after the block.
        const std::size_t targetsBefore = theNotificationHandler.GetTargetCount();
        {
            CWendraApp app{CCommandLine(args)};
            EXPECT_TRUE(app.InitInstance());
            EXPECT_EQ(app.GetLogTarget().GetThreshold() == LogLevel::Info,
                      std::string(c.levelName) == "INFO");
            EXPECT_EQ(app.ExitInstance(), 0);
        }
        // Gone with the application: later notifications reach no log.
        EXPECT_EQ(theNotificationHandler.GetTargetCount(), targetsBefore);
        // Sent after the target is gone, this line is absent from the expected list, so its
        // arrival in the log would fail the comparison.
        theNotificationHandler.Notify("after the end", LogLevel::Critical);

        LogLevel threshold = LogLevel::Info;
        // The expected threshold comes from the level name in the table; a level passes when its
        // number is at most the threshold's, so for "-L error" neither START nor END is expected.
        ParseLogLevelName(c.levelName, threshold);
        std::vector<std::string> expected;
        if (ToInt(LogLevel::Start) <= ToInt(threshold)) expected.push_back(start);
        if (c.commandLineLogged)
            expected.push_back(std::string("DEBUG|").append(CCommandLine(args).GetLoggableText()));
        if (ToInt(LogLevel::Info) <= ToInt(threshold)) {
            expected.push_back(std::string("INFO|LogLevel: ") + c.levelName);
            expected.push_back("INFO|ORVA Download");  // the built-in configuration's name
        }
        if (ToInt(LogLevel::End) <= ToInt(threshold)) expected.push_back("END| ");
        const fs::path log = dir / "WendraLog.txt";
        if (expected.empty()) {
            // With nothing to log the file may not exist at all, or be empty.
            EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0);
        } else {
            EXPECT_EQ(ReadLogMessages(log), expected) << ::testing::PrintToString(c.options);
        }
    }
}

}  // namespace
}  // namespace wendra
