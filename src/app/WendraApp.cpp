#include "app/WendraApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/BuildInfo.h"
#include "app/NotificationHandler.h"
#include "app/LogLevel.h"

namespace wendra {

CWendraApp::CWendraApp(CCommandLine commandLine) : commandLine_(std::move(commandLine)) {}

CWendraApp::~CWendraApp() {
    // The handler keeps a plain pointer to the log target, and the target one to the log: unhook both
    // (each waits for a line in progress) before the log goes, so no notification reaches a dead log.
    if (logTargetRegistered_) theNotificationHandler.RemoveTarget(&logTarget_);
    logTarget_.SetLog(nullptr);
    log_.reset();
}

std::filesystem::path CWendraApp::GetLogFilePath() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return folder / kLogFileName;
}

std::string CWendraApp::FormatFileVersion(int major, int minor, int build, int revision, bool debug) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d%s", major, minor, build, revision, debug ? "D" : "");
    return text;
}

void CWendraApp::ReadVersionInfo(std::string& productName, std::string& fileVersion,
                                 std::string& legalNotice) {
#ifdef WENDRA_DEBUG_BUILD
    constexpr bool kDebugBuild = true;
#else
    constexpr bool kDebugBuild = false;
#endif
    productName = build::kProductName;
    fileVersion = FormatFileVersion(build::kVersionMajor, build::kVersionMinor, build::kVersionPatch,
                                    build::kVersionTweak, kDebugBuild);
    legalNotice = build::kLegalNotice;
}

bool CWendraApp::InitInstance() {
    log_ = std::make_unique<CLogAdapter>(GetLogFilePath());
    log_->SetMaxSize(kLogMaxSize);
    log_->SetCutSize(kLogCutSize);
    log_->SetLineBreakByte(kLogLineBreakByte);
    logTarget_.SetLog(log_.get());

    LogLevel threshold = LogLevel::Info;
    std::string level;
    if (GetCommandLineOption(level, 'L')) ParseLogLevelName(level, threshold);
    logTarget_.SetThreshold(threshold);
    if (!logTargetRegistered_) {
        theNotificationHandler.AddTarget(&logTarget_);
        logTargetRegistered_ = true;
    }

    ReadVersionInfo(productName_, fileVersion_, legalNotice_);
    theNotificationHandler.Notify(productName_ + " [" + fileVersion_ + "] " + legalNotice_, LogLevel::Start);

    theNotificationHandler.Notify(commandLine_.GetLoggableText(), LogLevel::Debug);
    theNotificationHandler.Notify(std::string("LogLevel: ") + GetLogLevelName(logTarget_.GetThreshold()),
                                  LogLevel::Info);
    return true;
}

int CWendraApp::ExitInstance() {
    theNotificationHandler.Notify(" ", LogLevel::End);
    return exitCode_;
}

}  // namespace wendra
