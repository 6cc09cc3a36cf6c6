#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/CommandLine.h"
#include "app/WendraErrorHandler.h"
#include "base/LogAdapter.h"
#include "base/NotificationLog.h"
#include "core/WendraControl.h"
#include "core/WendraData.h"
#include "core/WendraView.h"

namespace wendra {

// The application object: opens the log, writes the opening and closing lines of a run and
// assembles the core (error handler, configuration, system check, wiring, command-line presets).
// A front end creates one per process, attaches itself to the view, runs InitInstance, its own
// loop and ExitInstance.
class CWendraApp {
public:
    static constexpr const char* kLogFileName = "WendraLog.txt";
    static constexpr std::uint64_t kLogMaxSize = 1'000'000;
    static constexpr std::uint64_t kLogCutSize = 100'000;
    static constexpr std::uint8_t kLogLineBreakByte = 13;  // CR: a cut log restarts at a line end
    static constexpr double kSpaceFactor = 3.0;
    static constexpr const char* kBetaLine = "secure update BETA download";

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
    // A password handed over outside the command line (the environment), so that no other user
    // can read it in the process list. Used as the preset when neither -P nor -E is given.
    void SetPasswordPreset(std::string password) { passwordPreset_ = std::move(password); }

    // Product name, file version ("%d.%d.%d.%d", "D" appended in a debug build) and legal notice of
    // this build.
    static void ReadVersionInfo(std::string& productName, std::string& fileVersion, std::string& legalNotice);
    static std::string FormatFileVersion(int major, int minor, int build, int revision, bool debug);
    // $TMPDIR/WendraLog.txt, or /tmp/WendraLog.txt when TMPDIR is unset or empty.
    static std::filesystem::path GetLogFilePath();

    // Major and minor number of a kernel release such as "6.1.0-18-amd64".
    static bool ParseKernelRelease(std::string_view release, std::uint32_t& major, std::uint32_t& minor);
    // The running kernel's major and minor number (uname).
    static bool GetSystemVersion(std::uint32_t& major, std::uint32_t& minor);
    // Whether the running version reaches a minimum such as "4.19" (parts split at ".", "," or
    // "/", a missing part counts as 0). On failure detail is "%d.%d < %d.%d".
    static bool CheckMinimumVersion(std::string_view minimum, std::uint32_t major, std::uint32_t minor,
                                    std::string& detail);
    // $XDG_DOWNLOAD_DIR, else what `xdg-user-dir DOWNLOAD` reports, else ~/Downloads; only an
    // existing folder counts.
    static std::optional<std::filesystem::path> FindDownloadsFolder();

    CNotificationLog& GetLogTarget() { return logTarget_; }
    CWendraControl& GetControl() { return control_; }
    CWendraData& GetData() { return data_; }
    CWendraView& GetView() { return view_; }
    // Empty before InitInstance.
    CWendraErrorHandler* GetErrorHandler() { return errorHandler_.get(); }
    // Handed to the error handler when InitInstance makes it (before any report).
    void SetErrorReportListener(CWendraErrorHandler::ReportListener listener) {
        reportListener_ = std::move(listener);
        if (errorHandler_) errorHandler_->SetReportListener(reportListener_);
    }
    const std::string& GetProductName() const { return productName_; }
    const std::string& GetFileVersion() const { return fileVersion_; }
    const std::string& GetLegalNotice() const { return legalNotice_; }

private:
    // The steps after the opening lines; false ends start-up.
    bool Assemble();
    bool LoadConfiguration();
    bool CheckSystemVersion();
    void ApplyPresets();

    CCommandLine commandLine_;
    CWendraData data_;
    CWendraView view_;
    // After the data and the view: destroyed first, so that its worker ends before what it uses.
    CWendraControl control_;
    std::unique_ptr<CWendraErrorHandler> errorHandler_;
    CWendraErrorHandler::ReportListener reportListener_;
    CNotificationLog logTarget_;  // threshold INFO, level tags on, no log until InitInstance
    std::unique_ptr<CLogAdapter> log_;
    bool logTargetRegistered_ = false;
    bool collectorRegistered_ = false;
    std::string productName_;
    std::string fileVersion_;
    std::string legalNotice_;
    std::optional<std::string> passwordPreset_;
    int exitCode_ = 0;
};

}  // namespace wendra
