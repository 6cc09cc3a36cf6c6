#include "core/WendraControl.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/ErrorCodes.h"
#include "base/ErrorHandlerSlot.h"
#include "base/NotificationHandler.h"
#include "config/ConfigKeys.h"
#include "config/ConfigValue.h"
#include "core/IApplicationDataForControl.h"
#include "core/IApplicationViewForControl.h"
#include "core/SecureUpdateDescription.h"
#include "core/WendraData.h"
#include "core/WendraVariantData.h"
#include "core/WorkPlan.h"
#include "core/WorkflowStates.h"
#include "util/DownloadFolder.h"
#include "util/FormatSize.h"
#include "util/PathHelpers.h"
#include "util/SafeFormat.h"
#include "util/SpawnedProcess.h"
#include "util/UserLocale.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

void Notify(const std::string& text, LogLevel level) {
    theNotificationHandler.Notify(text, level);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

constexpr auto NameOf = &CDownloadFolder::NameOf;

// Deletes a download or archive file the program wrote; 0 when it is gone, never was, or is not
// the program's (a user's file or link of that name stays, and is named in the log).
int RemoveWrittenFile(const CDownloadFolder& folder, const std::string& path) {
    if (path.empty()) return 0;
    const int error = CWrittenFiles::RemoveRecordedFile(folder, NameOf(path));
    if (error == EPERM || error == ELOOP || error == EISDIR) {
        Notify("\"" + path + "\" was not written by this program and is kept", LogLevel::Info);
        return 0;
    }
    return error;
}

// Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "\"" + text.
void AppendQuoted(std::string& text, const std::string& value) {
    text += '"';
    text += value;
    text += '"';
}

std::string CommandLineText(const std::string& program, const std::vector<std::string>& arguments) {
    std::string text;
    AppendQuoted(text, program);
    for (const std::string& argument : arguments) {
        text += ' ';
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
            text += argument;
        else
            AppendQuoted(text, argument);
    }
    return text;
}

// "./x" meant the caller's current folder: it must not change meaning in the new working folder.
void AnchorAtCurrentFolder(std::string& text, const std::string& current) {
    if (text.starts_with("./")) text = AddTrailingSeparator(current) + text.substr(2);
}

}  // namespace

CWendraControl::CWendraControl(std::unique_ptr<IWorker> worker) : worker_(std::move(worker)) {}

CWendraControl::~CWendraControl() {
    // The worker must not outlive the data and view it points at.
    if (worker_ != nullptr) worker_->StopAndJoin();
    ReapProcesses();
}

void CWendraControl::StopWorker() {
    if (worker_ != nullptr) worker_->StopAndJoin();
}

// ---- start-up ----

bool CWendraControl::Initialize(bool enable) {
    if (!enable) return true;
    const bool language = InitLanguage();
    // The program folder is wanted whatever the locale says: without a language the configured
    // default applies, which is no reason to leave the folder unknown.
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    const bool folder = !ec && data_ != nullptr && data_->SetProgramFolder(program.parent_path().string());
    return language && folder;
}

bool CWendraControl::InitLanguage() {
    if (data_ == nullptr) return false;
    if (!data_->GetLanguage().empty()) return true;
    std::string variable;
    std::string locale;
    if (!CUserLocale::GetUserLocale(variable, locale)) return false;
    const std::string iso = CUserLocale::DocumentLanguage(locale);
    Notify(variable + "=" + locale + " iso=" + iso, LogLevel::Info);
    data_->SetLanguage(iso);  // an empty code leaves the configured default in force
    return !iso.empty();
}

// ---- leaving ----

bool CWendraControl::QueryExit() {
    if (exit_) return true;
    if (data_ == nullptr || view_ == nullptr) return false;

    const int state = data_->GetState();
    if (state == State::Finished || state == State::Idle) {
        exit_ = true;
    } else {
        std::string question;
        data_->GetText(14539, question, "*Wollen Sie wirklich abbrechen?");
        exit_ = view_->MessageBox(MessageBoxType::YesNo, question) == MessageBoxAnswer::Yes;
        Notify(question + (exit_ ? " [yes]" : " [no]"), LogLevel::Info);
    }
    if (!exit_) return false;

    if (WorkerAlive()) {
        // Stopping wakes a paused worker without letting it make progress first.
        worker_->Stop();
        if (worker_->IsPaused()) worker_->Resume();
        if (!worker_->Join(kWorkerWaitMs)) {
            // It may still write what a clean-up would delete: everything stays for the next run.
            Notify("the worker did not stop in time; its files are kept for the next run", LogLevel::Warning);
            exit_ = view_->CloseApplication();
            return exit_;
        }
    }

    // A worker that completed while the question was open leaves a finished installation: there
    // is nothing incomplete to clean up.
    const bool finishedMeanwhile = data_->GetState() == State::Finished && state != State::Finished;
    int step = Step::SelectFolder;
    data_->GetStep(step);
    // Only what this run wrote goes, through the download folder opened once: the partial
    // download, the archive and an installation folder it had begun to unpack into. A complete
    // installation that the run had not yet started to replace stays.
    // The files are those of the variant the worker was at, from its plan: a page may have
    // selected another variant meanwhile. Before the run began one, those it would have begun with.
    const CWorkPlan plan = worker_ == nullptr || worker_->GetPlan().variants.empty() ? CWorkPlan::Take(*data_)
                                                                                     : worker_->GetPlan();
    const CVariantWork* working = worker_ != nullptr ? worker_->GetWorkingVariant() : nullptr;
    if (working == nullptr && !plan.variants.empty()) working = &plan.variants.front();
    CDownloadFolder downloads;
    const bool opened = !finishedMeanwhile && working != nullptr && !plan.downloadFolder.empty() &&
                        downloads.Open(fs::path(plan.downloadFolder));
    const std::string folder = working != nullptr ? working->installFolder : std::string();
    const bool unpackBegun = !folder.empty() && worker_ != nullptr && worker_->BeganToUnpackInto(folder);
    if (opened && (state == State::Running || state == State::Failed)) {
        Notify("cleanup incomplete download files", LogLevel::Info);
        if (const int error = RemoveWrittenFile(downloads, working->tempPath); error != 0)
            theErrorHandler->ErrorNumber(ErrorCode::kTempFileNotDeleted, static_cast<std::uint32_t>(error));
        bool folderGone = true;
        if (unpackBegun) folderGone = downloads.RemoveFolder(NameOf(folder)) == 0;
        if (folderGone) {
            if (const int error = RemoveWrittenFile(downloads, working->filePath); error != 0)
                theErrorHandler->ErrorNumber(ErrorCode::kFileNotDeleted, static_cast<std::uint32_t>(error));
        }
    } else if (opened && state == State::Paused && step == Step::Unpack && unpackBegun) {
        Notify("cleanup incomplete installation folder", LogLevel::Info);
        downloads.RemoveFolder(NameOf(folder));
    }

    exit_ = view_->CloseApplication();
    return exit_;
}

bool CWendraControl::Exit() {
    QueryExit();
    return false;
}

// ---- the worker ----

bool CWendraControl::StartDownload() {
    if (data_ == nullptr) return false;
    std::string folder;
    data_->GetDownloadFolder(folder);
    if (!IsDirectory(folder)) {
        theErrorHandler->Error(ErrorCode::kNoDownloadFolder);
        return false;
    }
    DeleteSupersededFiles();

    // A controller built without a worker logs in and prepares, but runs nothing.
    if (worker_ == nullptr) return false;
    if (worker_->IsAlive()) {
        // Only a paused worker may be taken up again; a running one is never started twice.
        if (worker_->IsPaused() && worker_->IsRunning()) {
            // Running first: a worker held at its end reports Finished as soon as it goes on.
            const bool running = data_->SetState(State::Running);
            worker_->Resume();
            return running;
        }
        // A download stopped by a pause may still be winding down (a server that answers slowly):
        // it gets the time the pause gave it once more, then the work starts afresh from disk.
        if (worker_->IsRunning() || !worker_->Join(kWorkerWaitMs)) return false;
    }

    // The worker reads these on its thread: they are handed over only while none runs. Its plan
    // is its own copy: a page may select other variants while it runs or is paused.
    worker_->SetData(data_);
    worker_->SetUpdateEvent(view_ != nullptr ? view_->GetUpdateEvent() : nullptr);
    worker_->SetUnpackSpaceCheck(
        [this](const std::string& folder, std::uint64_t bytes) { return CheckUnpackSpace(folder, bytes); });
    // Running before the thread exists: a worker that is done at once must be able to set
    // Finished, and a state that may not run (Finished) starts nothing.
    if (!data_->SetState(State::Running)) return false;
    worker_->SetPlan(CWorkPlan::Take(*data_));
    if (!worker_->Start()) {
        data_->SetState(State::Failed);
        return false;
    }
    return true;
}

bool CWendraControl::PauseDownload() {
    if (data_ == nullptr || !WorkerAlive()) return false;
    int step = Step::SelectFolder;
    data_->GetStep(step);
    if (step == Step::Download) {
        // The download keeps its partial file; the next start resumes it from disk.
        worker_->Stop();
        worker_->Join(kWorkerWaitMs);
        return data_->SetState(State::Paused);
    }
    if (!worker_->IsPaused() && worker_->IsRunning()) worker_->Pause();
    return data_->SetState(State::Paused);
}

// ---- disk space ----

int CWendraControl::QueryDiskSpace(const std::string& folder, DiskSpace& space) {
    struct statvfs figures {};
    if (::statvfs(folder.c_str(), &figures) != 0) return errno != 0 ? errno : EIO;
    const std::uint64_t unit = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
    space.available = static_cast<std::uint64_t>(figures.f_bavail) * unit;
    space.totalFree = static_cast<std::uint64_t>(figures.f_bfree) * unit;
    space.total = static_cast<std::uint64_t>(figures.f_blocks) * unit;
    return 0;
}

bool CWendraControl::GetRequiredSpaceOfSelection(std::uint64_t& bytes) {
    if (!data_->GetRequiredSpace(bytes)) return false;
    std::vector<std::string> names;
    data_->GetSelectedVariantsOrDefault(names);
    if (names.size() < 2) return true;
    // Every selected variant is downloaded, decrypted and unpacked into the same folder.
    const std::string current = data_->GetCurrentVariantData().GetName();
    std::uint64_t total = 0;
    for (const std::string& name : names) {
        data_->SelectVariant(name);
        std::uint64_t required = 0;
        if (data_->GetRequiredSpace(required))
            total = required > UINT64_MAX - total ? UINT64_MAX : total + required;
    }
    if (current.empty())
        data_->SetGroup({});
    else
        data_->SelectVariant(current);
    bytes = std::max(bytes, total);
    return true;
}

bool CWendraControl::CheckDiskSpace() {
    if (data_ == nullptr) return false;
    std::string folder;
    data_->GetDownloadFolder(folder);
    if (folder.empty()) return false;
    folder = AddTrailingSeparator(folder);
    if (!IsDirectory(folder) && theErrorHandler->Error(ErrorCode::kNoDownloadFolder) != 1) return false;

    std::uint64_t required = 0;
    if (!GetRequiredSpaceOfSelection(required)) {
        if (theErrorHandler->Error(ErrorCode::kRequiredSpaceUnknown) != 1) return false;
        required = 0;
    }

    DiskSpace space;
    const int error = diskSpaceQuery_ ? diskSpaceQuery_(folder, space) : QueryDiskSpace(folder, space);
    if (error != 0) {
        if (theErrorHandler->ErrorNumber(ErrorCode::kFreeSpaceQuery, static_cast<std::uint32_t>(error)) != 1)
            return false;
        space = DiskSpace{};
    }
    if (required <= space.available) return true;

    const std::uint64_t missing = required - space.available;
    const std::string detail = std::to_string(missing) + " byte (required=" + std::to_string(required) +
                               ", user=" + std::to_string(space.available) +
                               ", system=" + std::to_string(space.totalFree) +
                               ", total=" + std::to_string(space.total) + ")";
    const std::string size = FormatSize(missing);
    theErrorHandler->ErrorText(ErrorCode::kNotEnoughSpace, size);
    Notify(detail, LogLevel::Info);
    std::string format;
    data_->GetText(14533, format, "*Nicht genügend Speicherplatz vorhanden! Es werden %s benötigt!");
    if (view_ == nullptr) return false;
    return view_->MessageBox(MessageBoxType::OkCancel | MessageBoxType::IconExclamation,
                             SafeFormat(format, size)) == MessageBoxAnswer::Ok;
}

// ---- unpack space (on the worker's thread) ----

bool CWendraControl::CheckUnpackSpace(const std::string& folder, std::uint64_t required) {
    DiskSpace space;
    const int error = diskSpaceQuery_ ? diskSpaceQuery_(folder, space) : QueryDiskSpace(folder, space);
    if (error != 0) {
        // The extraction itself still stops at a full disk.
        theErrorHandler->ErrorNumber(ErrorCode::kFreeSpaceQuery, static_cast<std::uint32_t>(error));
        return true;
    }
    if (required <= space.available) return true;

    const std::uint64_t missing = required - space.available;
    const std::string size = FormatSize(missing);
    theErrorHandler->ErrorText(ErrorCode::kNotEnoughSpace, size);
    Notify(std::to_string(missing) + " byte (required=" + std::to_string(required) +
               ", user=" + std::to_string(space.available) + ", system=" + std::to_string(space.totalFree) +
               ", total=" + std::to_string(space.total) + ")",
           LogLevel::Info);
    std::string format;
    data_->GetText(14533, format, "*Nicht genügend Speicherplatz vorhanden! Es werden %s benötigt!");
    if (view_ == nullptr) return false;
    // Asked through the front end's thread; a stop of the worker ends the wait as a Cancel would.
    return view_->MessageBoxFromWorker(MessageBoxType::OkCancel | MessageBoxType::IconExclamation,
                                       SafeFormat(format, size),
                                       [this] { return worker_->IsRunning(); }) == MessageBoxAnswer::Ok;
}

// ---- what there is to download ----

bool CWendraControl::HasDownload() {
    if (data_ == nullptr) return false;
    CSecureUpdateDescription description;
    if (data_->GetOfferedDescription(description)) return true;
    data_->SetState(State::Finished);
    theErrorHandler->Error(ErrorCode::kNoDownload);
    return false;
}

bool CWendraControl::OpenInstallFolder() {
    if (data_ == nullptr) return false;
    // After a run, the folder it ended with, whichever variant a page shows now.
    std::string folder;
    if (const CVariantWork* working = worker_ != nullptr ? worker_->GetWorkingVariant() : nullptr)
        folder = working->installFolder;
    else
        data_->GetInstallFolder(folder);
    if (folder.empty()) return false;
    folder = AddTrailingSeparator(folder);
    if (!IsDirectory(folder)) return false;
    return RunProcess({}, kFileManager, {folder}, nullptr, false, kOpenFolderWaitMs);
}

void CWendraControl::DeleteSupersededFiles() {
    if (data_ == nullptr) return;
    std::string folder;
    data_->GetDownloadFolder(folder);
    // Without a folder the names would be taken from the root.
    if (folder.empty()) return;
    CDownloadFolder downloads;
    if (!downloads.Open(fs::path(folder))) return;
    std::vector<std::string> names;
    data_->GetSupersededFileNames(names);
    for (const std::string& name : names) {
        if (!CWendraData::IsPlainName(name)) continue;
        // The names come from a server: only a regular file this program recorded as written
        // goes, never a user's file, folder or link that happens to carry the name.
        for (const std::string& entry : {name, name + std::string(CWendraData::kTempSuffix)})
            CWrittenFiles::RemoveRecordedFile(downloads, entry);
    }
}

int CWendraControl::Login() {
    if (data_ == nullptr) return kLoginNotPrepared;
    std::string company;
    std::string user;
    std::string password;
    data_->GetCompanyId(company);
    data_->GetUserName(user);
    data_->GetPassword(password);
    if (company.empty() || user.empty() || password.empty()) return kLoginMissingAccessData;
    return GetProfile(data_->GetProfile(), company, user, password);
}

bool CWendraControl::PrepareVariants() {
    if (data_ == nullptr) return false;
    std::vector<std::string> names;
    data_->GetVariants(names);
    const int result = LoadDescriptions(names);
    if (result != kDescriptionsLoaded) {
        theErrorHandler->Error(result);
        return false;
    }
    return SetVariantDisplayTexts(names);
}

bool CWendraControl::SetVariantDisplayTexts(const std::vector<std::string>& names) {
    if (data_ == nullptr) return false;
    for (const std::string& name : names) {
        data_->SelectVariant(name);
        CWendraVariantData& variant = data_->GetCurrentVariantData();
        const CSecureUpdateDescriptionArray& updates = variant.GetUpdates();
        const CSecureUpdateDescription* offered = updates.IsComplete() ? updates.GetOffered() : nullptr;

        std::string text;
        data_->GetTextByName(ConfigKeys::kText, text, true);
        if (text.empty()) text = name;
        ReplaceAll(text, ConfigKeys::kPlaceholderUpd, offered != nullptr ? std::to_string(offered->to) : "");
        std::string version;
        data_->GetProgVersion(version);
        ReplaceAll(text, ConfigKeys::kPlaceholderVersion, version);
        ReplaceAll(text, ConfigKeys::kPlaceholderDownloadSize,
                   offered != nullptr ? FormatSize(offered->size) : "");
        // Last, so that placeholders inside the variant text stay as they are.
        std::string variantText;
        data_->GetTextByName(ConfigKeys::kVariantText, variantText, true);
        ReplaceAll(text, ConfigKeys::kPlaceholderVariantText, variantText);
        variant.SetDisplayText(std::move(text));
    }
    return true;
}

bool CWendraControl::PrepareSelectedVariants() {
    if (data_ == nullptr) return false;
    // A page shown again while a run goes on or is paused: the status reads the run's sizes from
    // these descriptions, and fetching them again would cost a ticket for nothing.
    if (WorkerAlive()) return true;
    std::vector<std::string> names;
    data_->GetSelectedVariantsOrDefault(names);
    if (names.empty()) return false;
    const int result = LoadDescriptions(names);
    if (result != kDescriptionsLoaded) {
        theErrorHandler->Error(result);
        return false;
    }
    data_->SelectVariant(names.front());
    return true;
}

// ---- other programs ----

void CWendraControl::ReapProcesses() {
    std::erase_if(unreaped_, [](CSpawnedProcess& process) { return process.Poll().has_value(); });
}

bool CWendraControl::RunProcess(const std::string& folder, const std::string& program,
                                const std::vector<std::string>& arguments, int* exitCode, bool quiet,
                                std::uint32_t waitLimitMs) {
    ReapProcesses();
    if (exitCode != nullptr) *exitCode = -1;

    std::string fullProgram = folder.empty() ? program : AddTrailingSeparator(folder) + program;
    std::vector<std::string> args = arguments;
    Notify("Ein Prozess für \"" + CommandLineText(fullProgram, args) + "\" soll gestartet werden.",
           LogLevel::Trace);

    std::string workingFolder = folder;
    if (workingFolder.empty()) {
        const std::size_t slash = fullProgram.rfind('/');
        if (slash != std::string::npos) workingFolder = fullProgram.substr(0, slash + 1);
    }
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (!ec) {
        if (workingFolder.empty()) workingFolder = current.string();
        AnchorAtCurrentFolder(fullProgram, current.string());
        for (std::string& argument : args)
            AnchorAtCurrentFolder(argument, current.string());
        // The child changes its folder before the program is looked up.
        if (fullProgram.find('/') != std::string::npos && fs::path(fullProgram).is_relative())
            fullProgram = (current / fullProgram).string();
    }
    Notify("Effektiver Modulname ist " + CommandLineText(fullProgram, args), LogLevel::Trace);

    CSpawnOptions options;
    options.workingFolder = workingFolder;
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(fullProgram);
    argv.insert(argv.end(), args.begin(), args.end());
    CSpawnedProcess process;
    if (const int spawnError = process.Start(argv, options); spawnError != 0) {
        if (!quiet)
            theErrorHandler->ErrorNumber(ErrorCode::kProcessNotStarted,
                                         static_cast<std::uint32_t>(spawnError));
        return false;
    }

    Notify("Es wird gewartet, bis der Prozess beendet wird...", LogLevel::Trace);
    std::optional<std::chrono::milliseconds> limit;
    if (waitLimitMs != kWaitWithoutLimit) limit = std::chrono::milliseconds(waitLimitMs);
    const std::optional<int> ended = process.Wait(limit);
    if (!ended) {
        Notify("Es wird nicht länger auf den Prozess gewartet.", LogLevel::Trace);
        unreaped_.push_back(std::move(process));
        return true;
    }
    const int code = *ended;
    if (exitCode != nullptr) *exitCode = code;
    Notify(SafeFormat("Prozess beendet. (%u)", code), LogLevel::Trace);
    return true;
}

}  // namespace wendra
