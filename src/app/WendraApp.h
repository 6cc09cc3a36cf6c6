#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/LogAdapter.h"
#include "app/NotificationLog.h"

namespace wendra {

// The application object: opens the log, reads the command line and writes the opening and closing
// lines of a run. A front end creates one per process, runs InitInstance, its own loop and ExitInstance.
class CWendraApp {
public:
    static constexpr const char* kLogFileName = "WendraLog.txt";
    static constexpr std::uint64_t kLogMaxSize = 1'000'000;
    static constexpr std::uint64_t kLogCutSize = 100'000;
    static constexpr std::uint8_t kLogLineBreakByte = 13;  // CR: a cut log restarts at a line end

    explicit CWendraApp(CCommandLine commandLine);
    virtual ~CWendraApp();
    CWendraApp(const CWendraApp&) = delete;
    CWendraApp& operator=(const CWendraApp&) = delete;

    // True lets the front end run its loop; false ends the run (ExitInstance still follows).
    virtual bool InitInstance();
    // The exit code of the process.
    virtual int ExitInstance();

    bool GetCommandLineOption(std::string& value, char letter) const {
        return commandLine_.GetCommandLineOption(value, letter);
    }
    const CCommandLine& GetCommandLine() const { return commandLine_; }

    // Product name, file version ("%d.%d.%d.%d", "D" appended in a debug build) and legal notice of
    // this build.
    static void ReadVersionInfo(std::string& productName, std::string& fileVersion, std::string& legalNotice);
    static std::string FormatFileVersion(int major, int minor, int build, int revision, bool debug);
    // $TMPDIR/WendraLog.txt, or /tmp/WendraLog.txt when TMPDIR is unset or empty.
    static std::filesystem::path GetLogFilePath();

    CNotificationLog& GetLogTarget() { return logTarget_; }
    const std::string& GetProductName() const { return productName_; }
    const std::string& GetFileVersion() const { return fileVersion_; }
    const std::string& GetLegalNotice() const { return legalNotice_; }

private:
    CCommandLine commandLine_;
    CNotificationLog logTarget_;  // threshold INFO, level tags on, no log until InitInstance
    std::unique_ptr<CLogAdapter> log_;
    bool logTargetRegistered_ = false;
    std::string productName_;
    std::string fileVersion_;
    std::string legalNotice_;
    int exitCode_ = 0;
};

}  // namespace wendra
