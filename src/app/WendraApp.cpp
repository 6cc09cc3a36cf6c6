#include "app/WendraApp.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "app/BuildInfo.h"
#include "base/ErrorHandlerSlot.h"
#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "config/ConfigKeys.h"
#include "config/ConfigValue.h"
#include "pipeline/ThreadWork.h"
#include "services/PresetPassword.h"
#include "util/SafeFormat.h"
#include "util/SpawnedProcess.h"
#include "util/TextCompare.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxToolOutput = 4096;

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::uint32_t ClampToUint32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

bool IsExistingFolder(const fs::path& path) {
    std::error_code error;
    return path.is_absolute() && fs::is_directory(path, error);
}

// Runs a program found on PATH with stdin and stderr on /dev/null and collects what it writes to
// stdout (at most maxBytes). True when it ran and exited with 0.
bool CaptureOutput(const std::vector<std::string>& args, std::string& output, std::size_t maxBytes) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    CSpawnOptions options;
    options.output = writeEnd.Get();
    options.error = CSpawnOptions::kNull;
    CSpawnedProcess process;
    const int spawned = process.Start(args, options);
    writeEnd.Reset();  // the child holds its own copy; EOF comes when it exits
    if (spawned != 0) return false;

    char buffer[512];
    while (output.size() < maxBytes) {
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, std::min(static_cast<std::size_t>(n), maxBytes - output.size()));
    }
    readEnd.Reset();  // a child still writing gets SIGPIPE and ends
    return process.Wait() == 0;
}

}  // namespace

CWendraApp::CWendraApp(CCommandLine commandLine)
    : commandLine_(std::move(commandLine)), control_(std::make_unique<CThreadWork>()) {}

CWendraApp::~CWendraApp() {
    // Nothing of a worker may come in while the rest goes.
    control_.StopWorker();
    // The handler keeps plain pointers to the log target and the view's collector, and the target
    // one to the log: unhook them (each removal waits for a delivery in progress) before anything
    // they point to goes, so no notification reaches a dead object.
    if (collectorRegistered_) theNotificationHandler.RemoveTarget(&view_.GetNotificationCollector());
    if (logTargetRegistered_) theNotificationHandler.RemoveTarget(&logTarget_);
    theErrorHandler.Release(errorHandler_.get());
    data_.SetErrorHandler(nullptr);
    errorHandler_.reset();
    logTarget_.SetLog(nullptr);
    log_.reset();
    view_.SetFrontEnd(nullptr);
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

bool CWendraApp::ParseKernelRelease(std::string_view release, std::uint32_t& major, std::uint32_t& minor) {
    std::size_t pos = 0;
    auto readNumber = [&](std::uint32_t& number) {
        const std::size_t begin = pos;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9')
            ++pos;
        if (pos == begin) return false;
        number = ClampToUint32(ParseLeadingUnsigned(release.substr(begin, pos - begin)));
        return true;
    };
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    if (!readNumber(first)) return false;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        if (!readNumber(second)) second = 0;
    }
    major = first;
    minor = second;
    return true;
}

bool CWendraApp::GetSystemVersion(std::uint32_t& major, std::uint32_t& minor) {
    struct utsname name {};
    if (::uname(&name) != 0) return false;
    return ParseKernelRelease(name.release, major, minor);
}

bool CWendraApp::CheckMinimumVersion(std::string_view minimum, std::uint32_t major, std::uint32_t minor,
                                     std::string& detail) {
    std::uint32_t required[2] = {0, 0};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 2 && pos <= minimum.size()) {
        const std::size_t end = minimum.find_first_of(".,/", pos);
        const std::string_view part = minimum.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!part.empty()) required[count++] = ClampToUint32(ParseLeadingUnsigned(part));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (major > required[0] || (major == required[0] && minor >= required[1])) return true;
    detail = std::to_string(major) + "." + std::to_string(minor) + " < " + std::to_string(required[0]) + "." +
             std::to_string(required[1]);
    return false;
}

std::optional<std::filesystem::path> CWendraApp::FindDownloadsFolder() {
    const fs::path configured = EnvironmentValue("XDG_DOWNLOAD_DIR");
    if (IsExistingFolder(configured)) return configured;

    const std::string home = EnvironmentValue("HOME");
    std::string reported;
    if (CaptureOutput({"xdg-user-dir", "DOWNLOAD"}, reported, kMaxToolOutput)) {
        while (!reported.empty() && (reported.back() == '\n' || reported.back() == '\r'))
            reported.pop_back();
        // Without a Downloads entry the tool answers the home folder itself: that is no answer.
        const fs::path folder = reported;
        if (!reported.empty() &&
            (folder / "").lexically_normal() != (fs::path(home) / "").lexically_normal() &&
            IsExistingFolder(folder))
            return folder;
    }

    if (!home.empty()) {
        const fs::path downloads = fs::path(home) / "Downloads";
        if (IsExistingFolder(downloads)) return downloads;
    }
    return std::nullopt;
}

bool CWendraApp::InitInstance() {
    // First of all: from here on every failure report reaches the real handler.
    if (!errorHandler_) errorHandler_ = std::make_unique<CWendraErrorHandler>(&data_, &view_);
    if (reportListener_) errorHandler_->SetReportListener(reportListener_);
    theErrorHandler.Set(errorHandler_.get());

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
    return Assemble();
}

bool CWendraApp::Assemble() {
    // What the data reports about the build and the log.
    data_.SetLogLevel(ToInt(logTarget_.GetThreshold()));
    data_.SetVersionInfo(productName_, fileVersion_, legalNotice_);

    // The language chosen on the command line comes before the configuration.
    std::string value;
    if (GetCommandLineOption(value, 'S')) data_.SetLanguage(value);

    // The core objects know each other only through their interfaces.
    control_.SetView(&view_);
    control_.SetData(&data_);
    data_.SetControl(&control_);
    view_.SetControl(&control_);
    view_.SetData(&data_);

    // A language from the user's locale when none is set, and the program's folder; a locale
    // without a language is no reason to stop.
    control_.Initialize(true);

    if (!LoadConfiguration()) return false;

    // Offered until the user chooses a folder.
    if (const std::optional<fs::path> downloads = FindDownloadsFolder())
        data_.SetDefaultDownloadFolder(downloads->string());

    data_.SetSpaceFactor(kSpaceFactor);
    data_.SetErrorHandler(errorHandler_.get());

    std::string name;
    if (data_.GetApplicationName(name) && !name.empty()) theNotificationHandler.Notify(name, LogLevel::Info);

    // The text of reports whose code has no text of its own.
    std::string caption;
    data_.GetText(14527, caption, "*Ein Fehler ist aufgetreten!");
    errorHandler_->SetCaption(caption);

    // The front end shows what the collector keeps.
    if (!collectorRegistered_) {
        theNotificationHandler.AddTarget(&view_.GetNotificationCollector());
        collectorRegistered_ = true;
    }

    // Anything but production is worth a line.
    std::string environment;
    data_.GetEnvironment(environment);
    if (!environment.empty() && !EqualsNoCase(environment, ConfigKeys::kEnvironmentProduction))
        theNotificationHandler.Notify(environment, LogLevel::Info);

    if (GetCommandLineOption(value, 'B')) data_.SetBeta(true);
    bool beta = false;
    if (data_.GetBeta(beta) && beta) theNotificationHandler.Notify(kBetaLine, LogLevel::Info);

    if (!CheckSystemVersion()) return false;

    ApplyPresets();

    // The main window itself belongs to the front end.
    view_.SetBackgroundColour(CWendraView::kWhite);
    return true;
}

bool CWendraApp::LoadConfiguration() {
    if (const std::optional<fs::path> file = CWendraProvider::GetConfigurationFileFromEnvironment()) {
        theNotificationHandler.Notify(std::string("configuration from ") +
                                          CWendraProvider::kConfigurationEnvironment + ": " + file->string(),
                                      LogLevel::Info);
        data_.SetConfigurationFile(*file);
    }
    if (data_.InitializeProvider()) return true;
    theErrorHandler->Error(CWendraErrorHandler::kDataProviderFailed);
    return false;
}

bool CWendraApp::CheckSystemVersion() {
    std::string minimum;
    if (!data_.GetProperty(ConfigKeys::kApplicationMinimumOSVersion, minimum)) return true;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    if (!GetSystemVersion(major, minor)) {
        // Nothing to compare with: better to let the user try than to refuse every run.
        theNotificationHandler.Notify("system version unknown, minimum " + minimum + " not checked",
                                      LogLevel::Warning);
        return true;
    }
    std::string detail;
    if (CheckMinimumVersion(minimum, major, minor, detail)) return true;

    theErrorHandler->ErrorText(CWendraErrorHandler::kSystemTooOld, detail);
    std::string product;
    data_.GetApplicationProductName(product);
    std::string text;
    data_.GetText(14938, text,
                  "*Die installierte Windows-Version wird nicht von %s unterstützt. Ein Download ist daher "
                  "nicht möglich.");
    view_.MessageBox(MessageBoxType::Ok | MessageBoxType::IconError, SafeFormat(text, product));
    return false;
}

void CWendraApp::ApplyPresets() {
    std::string value;
    if (GetCommandLineOption(value, 'A')) data_.SetCompanyId(value);
    if (GetCommandLineOption(value, 'U')) data_.SetUserName(value);
    if (GetCommandLineOption(value, 'P')) {
        data_.SetPassword(value);
    } else if (GetCommandLineOption(value, 'E')) {
        std::string password;
        if (DecipherPresetPassword(value, password))
            data_.SetPassword(password);
        else
            theNotificationHandler.Notify("option E holds no enciphered password; no password preset",
                                          LogLevel::Warning);
    } else if (passwordPreset_) {
        data_.SetPassword(*passwordPreset_);
    }

    if (GetCommandLineOption(value, 'M')) data_.SetMultiRequestSize(CCommandLine::MultiRequestBytes(value));
}

int CWendraApp::ExitInstance() {
    theNotificationHandler.Notify(" ", LogLevel::End);
    return exitCode_;
}

}  // namespace wendra
