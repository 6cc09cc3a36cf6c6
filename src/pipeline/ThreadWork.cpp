#include "pipeline/ThreadWork.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/DecryptFailure.h"
#include "base/ErrorHandlerSlot.h"
#include "base/NotificationHandler.h"
#include "core/IApplicationDataForControl.h"
#include "core/IEvent.h"
#include "core/SecureUpdateDescription.h"
#include "core/WorkflowStates.h"
#include "pipeline/DecryptFile.h"
#include "pipeline/InstalledMarker.h"
#include "util/FdIo.h"
#include "util/MD5Digest.h"
#include "util/PathHelpers.h"
#include "util/SafeFormat.h"
#include "util/TextCompare.h"
#include "util/UniqueFd.h"
#include "util/WrittenFiles.h"

namespace wendra {

namespace fs = std::filesystem;

namespace {

using Kind = CDownloadFolder::Kind;
constexpr auto NameOf = &CDownloadFolder::NameOf;

int ClampToInt(std::uint64_t value) {
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

void Log(const std::string& text, LogLevel level) {
    theNotificationHandler.Notify(text, level);
}

}  // namespace

// ---- callbacks ----

bool CThreadWork::CProgress::OnProgress(std::uint64_t done, std::uint64_t, std::uint32_t bytesPerSecond,
                                        std::uint32_t secondsRemaining) {
    IApplicationDataForControl* data = work_->data_;
    if (const CVariantWork* variant = work_->GetWorkingVariant())
        data->SetVariantDownloadedSize(variant->name, done);
    data->SetSpeed(ClampToInt(bytesPerSecond));
    data->SetRemainingSeconds(ClampToInt(secondsRemaining));
    work_->FireUpdate();
    return work_->WaitWhilePaused();
}

bool CThreadWork::CProgressGate::Progress(std::uint32_t bytesReceived) {
    if (!work_->WaitWhilePaused()) return false;
    return CProgressHandlerDefault::Progress(bytesReceived);
}

bool CThreadWork::CDecryptProgress::Continue(std::uint64_t, std::uint64_t) {
    return work_->WaitWhilePaused();
}

bool CThreadWork::CMD5Progress::Continue() {
    return work_->WaitWhilePaused();
}

int CThreadWork::C7zProgress::Percent(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0) return 0;
    if (bytes >= total) return 100;
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 100;
    if (total <= kLimit) return static_cast<int>(bytes * 100 / total);
    // Only past 184 PB; close enough there, and never 100 before the end.
    return static_cast<int>(std::min<std::uint64_t>(bytes / (total / 100), 99));
}

bool CThreadWork::C7zProgress::SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) {
    if (files != nullptr) totalFiles_ = *files;
    if (bytes != nullptr) {
        totalBytes_ = *bytes;
        work_->data_->SetExtractTotal(*bytes);
    }
    return work_->WaitWhilePaused();
}

bool CThreadWork::C7zProgress::SetCompleted(std::uint64_t bytes) {
    IApplicationDataForControl* data = work_->data_;
    data->SetExtractCompleted(bytes);
    const int percent = Percent(bytes, totalBytes_);
    data->SetExtractPercent(percent);
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        work_->FireUpdate();
    }
    return work_->WaitWhilePaused();
}

bool CThreadWork::C7zProgress::SetFilesCompleted(std::uint64_t) {
    return work_->WaitWhilePaused();
}

bool CThreadWork::C7zProgress::SetCurrentItem(const std::string& name) {
    currentItem_ = name;
    return work_->WaitWhilePaused();
}

// ---- the worker ----

CThreadWork::~CThreadWork() {
    StopAndJoin();
    resultCode_.store(kDestroyed);
    running_.store(false);
    paused_.store(false);
}

void CThreadWork::FireUpdate() {
    if (updateEvent_ != nullptr) updateEvent_->Fire(0);
}

void CThreadWork::OnFinish(int result) {
    // What was deciphered and not taken has no name: it goes with its follower.
    followers_.clear();
    running_.store(false);
    if (result != 0 && data_ != nullptr) {
        data_->SetStep(Step::Faulted);
        data_->SetState(State::Failed);
    }
    FireUpdate();
}

int CThreadWork::Run() {
    cleanedFolders_.clear();
    plainDigests_.assign(plan_.variants.size(), std::string());
    followers_.clear();
    followers_.resize(plan_.variants.size());
    workingIndex_.store(-1);
    if (data_ == nullptr || plan_.variants.empty()) {
        theErrorHandler->Error(3101);
        resultCode_.store(kDownloadNoDescription);
        return kDownloadNoDescription;
    }
    const std::string& downloadFolder = plan_.downloadFolder;
    if (!folder_.Open(fs::path(downloadFolder))) {
        theErrorHandler->ErrorText(3100, "\"" + downloadFolder + "\": " + std::strerror(folder_.Error()));
        resultCode_.store(kDownloadFailed);
        return kDownloadFailed;
    }
    if (!CheckOwnEntries()) return resultCode_.load();
    if (!AllDone()) {
        if (!DownloadSkippable() && !RunStep(Step::Download, StepKind::kDownload))
            return resultCode_.load() == kDownloadCancelled ? 0 : resultCode_.load();
        if (!DecryptSkippable() && !RunStep(Step::Decrypt, StepKind::kDecrypt))
            return resultCode_.load() == kDecryptCancelled ? 0 : resultCode_.load();
        if (!RunStep(Step::Verify, StepKind::kHash)) return resultCode_.load();
        if (!RunStep(Step::Unpack, StepKind::kUnzip))
            return resultCode_.load() == kUnzipCancelled ? 0 : resultCode_.load();
    }
    // A pause that came after the last progress point holds the end as well: the state is Paused
    // now, and Finished may only follow Running.
    WaitWhilePaused();
    ReportFinished();
    return 0;
}

void CThreadWork::ReportFinished() {
    // Every step ends at the last variant, and a run with nothing to do is there at once.
    BeginVariant(plan_.variants.size() - 1);
    // The installation is complete on disk: said before the state changes, so that a front end
    // that sees Finished has the text as well.
    const std::string& folder = plan_.variants.back().installFolder;
    std::string format;
    data_->GetText(14524, format,
                   "*Download abgeschlossen. Die Installation steht im Ordner „%s“ zur Verfügung.");
    Log(SafeFormat(format, folder), LogLevel::Step);
    data_->SetStep(Step::Done);
    // A pause that came between the last wait and here has made the state Paused already: the end
    // waits for the resume, which sets Running again.
    if (!data_->SetState(State::Finished) && WaitWhilePaused()) data_->SetState(State::Finished);
    resultCode_.store(kOk);
}

bool CThreadWork::RunStep(int step, StepKind kind) {
    // The step is shown with the variant it starts on.
    BeginVariant(0);
    // Announced before the step is set, so that a front end never shows the step before its text.
    if (const auto text = plan_.stepTexts.find(step); text != plan_.stepTexts.end())
        Log(text->second, LogLevel::Step);
    data_->SetStep(step);
    FireUpdate();

    const char* prefix = "DOWNLOAD";
    int cancelCode = kDownloadCancelled;
    switch (kind) {
        case StepKind::kDownload:
            break;
        case StepKind::kDecrypt:
            prefix = "DECRYPT";
            cancelCode = kDecryptCancelled;
            break;
        case StepKind::kHash:
            prefix = "HASH";
            cancelCode = kHashStopped;
            break;
        case StepKind::kUnzip:
            prefix = "UNZIP";
            cancelCode = kUnzipCancelled;
            break;
    }

    for (std::size_t index = 0; index < plan_.variants.size(); ++index) {
        const CVariantWork& variant = plan_.variants[index];
        Log(std::string(prefix) + "> switch to variant \"" + variant.name + "\"", LogLevel::Debug);
        // Each further variant is shown as it begins: decrypting and verifying report no progress.
        if (index != 0) {
            BeginVariant(index);
            FireUpdate();
        }
        // A stop between two variants or steps ends the run as a stop inside the step would. A
        // pause takes hold at the step's first progress point.
        if (!running_.load()) {
            resultCode_.store(cancelCode);
            return false;
        }
        bool ok = false;
        switch (kind) {
            case StepKind::kDownload:
                ok = Download(variant);
                break;
            case StepKind::kDecrypt:
                ok = Decrypt(variant);
                break;
            case StepKind::kHash:
                ok = Hash(variant);
                break;
            case StepKind::kUnzip:
                ok = Unzip(variant);
                break;
        }
        if (!ok) return false;
    }
    return true;
}

void CThreadWork::BeginVariant(std::size_t index) {
    workingIndex_.store(static_cast<int>(index));
    data_->SetWorkingVariant(plan_.variants[index].name);
}

const CVariantWork* CThreadWork::GetWorkingVariant() const {
    const int index = workingIndex_.load();
    if (index < 0 || static_cast<std::size_t>(index) >= plan_.variants.size()) return nullptr;
    return &plan_.variants[static_cast<std::size_t>(index)];
}

bool CThreadWork::BeganToUnpackInto(const std::string& folder) const {
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    const std::lock_guard lock(preparedMutex_);
    return preparedFolders_.count(key) != 0;
}

void CThreadWork::SetPrepared(const std::string& folder, bool prepared) {
    const std::lock_guard lock(preparedMutex_);
    if (prepared)
        preparedFolders_.insert(folder);
    else
        preparedFolders_.erase(folder);
}

bool CThreadWork::CheckOwnEntries() {
    for (const CVariantWork& variant : plan_.variants) {
        struct Own {
            const std::string& path;
            Kind expected;
        };
        for (const Own& own : {Own{variant.tempPath, Kind::kFile}, Own{variant.filePath, Kind::kFile},
                               Own{variant.installFolder, Kind::kFolder}}) {
            if (own.path.empty()) continue;
            const Kind kind = folder_.Stat(NameOf(own.path)).kind;
            if (kind == Kind::kNone || kind == own.expected) continue;
            const std::string text =
                "\"" + own.path + "\" is " +
                (kind == Kind::kLink           ? "a symbolic link"
                 : own.expected == Kind::kFile ? "no file"
                                               : "no folder") +
                " and was not written by this program; it is left as it is. Remove it to go on.";
            Log(text, LogLevel::Error);
            if (&own.path == &variant.tempPath) {
                theErrorHandler->ErrorText(3100, text);
                resultCode_.store(kDownloadFailed);
            } else if (&own.path == &variant.filePath) {
                theErrorHandler->ErrorText(3204, text);
                resultCode_.store(kDecryptFailed);
            } else {
                theErrorHandler->ErrorNumber(3403, kind == Kind::kLink ? ELOOP : ENOTDIR);
                resultCode_.store(kUnzipNoFolder);
            }
            return false;
        }
    }
    return true;
}

// ---- skipping finished work ----

bool CThreadWork::AllDone() {
    for (const CVariantWork& variant : plan_.variants) {
        const std::string& folder = variant.installFolder;
        if (folder.empty() || folder_.Stat(NameOf(folder)).kind != Kind::kFolder) return false;
        if (variant.restartIfFinished) {
            if (const int error = folder_.RemoveFolder(NameOf(folder)); error != 0)
                Log("\"" + folder + "\" not deleted: " + std::strerror(error), LogLevel::Warning);
            return false;
        }
        // The archive is deleted only after its content is on disk: with it (or the download file)
        // still there, the folder may be half filled.
        if (folder_.Stat(NameOf(variant.tempPath)).kind != Kind::kNone ||
            folder_.Stat(NameOf(variant.filePath)).kind != Kind::kNone)
            return false;
        // A folder of the same name may hold another update, or what a stopped extraction left:
        // only the marker written after a complete extraction of this very update counts.
        if (!variant.offered ||
            !CInstalledMarker::Has(fs::path(folder), variant.offered->digest, variant.offered->to))
            return false;
    }
    return true;
}

bool CThreadWork::DownloadSkippable() {
    bool result = true;
    for (const CVariantWork& variant : plan_.variants) {
        const bool archiveExists = folder_.Stat(NameOf(variant.filePath)).kind != Kind::kNone;
        if (!variant.offered) return false;
        const CDownloadFolder::Entry download = folder_.Stat(NameOf(variant.tempPath));
        if (download.kind == Kind::kNone) {
            if (!archiveExists) result = false;
        } else if (download.kind != Kind::kFile || download.size != variant.offered->size) {
            return false;
        }
    }
    return result;
}

bool CThreadWork::DecryptSkippable() {
    // The first archive decides, as long as every variant has one. A variant with only its download
    // file must be decrypted: skipping it would fail its check on this and every later run.
    bool skippable = false;
    bool decided = false;
    for (const CVariantWork& variant : plan_.variants) {
        if (!variant.offered) return false;
        if (folder_.Stat(NameOf(variant.filePath)).kind == Kind::kNone) return false;
        if (!decided) {
            skippable = folder_.Stat(NameOf(variant.tempPath)).kind == Kind::kNone;
            decided = true;
        }
    }
    return skippable;
}

// ---- the steps of one variant ----

bool CThreadWork::Download(const CVariantWork& variant) {
    const std::string& path = variant.tempPath;
    if (!variant.offered || path.empty()) {
        theErrorHandler->Error(3101);
        resultCode_.store(kDownloadNoDescription);
        return false;
    }
    Log("DOWNLOAD> file \"" + path + "\"", LogLevel::Info);
    // Recorded before the first byte, so that a clean-up after a kill knows the file as ours.
    if (!CWrittenFiles::Add(folder_, NameOf(path)))
        Log("DOWNLOAD> \"" + path + "\" could not be recorded as this program's", LogLevel::Warning);
    std::string proxyUser;
    std::string proxyPassword;
    data_->GetInternetUserName(proxyUser);
    data_->GetInternetPassword(proxyPassword);

    CDownloadFile download;
    download.SetProxyCredentials(proxyUser, proxyPassword);
    download.SetAgent("Wendra");
    const CSecureUpdateDescription& description = *variant.offered;
    download.SetExpectedSize(description.size);
    download.SetProbeSize(true);
    bool multiRequest = false;
    if (data_->GetMultiRequest(multiRequest) && multiRequest) {
        std::uint64_t chunk = 0;
        data_->GetMultiRequestSize(chunk);
        download.SetMultiRequestEnabled(true);
        download.SetChunkSize(chunk);
        Log("Use MultiRequestDownload (" + std::to_string(chunk) + " bytes)", LogLevel::Info);
    }
    std::uint64_t rateLimit = 0;
    if (data_->GetReceiveRateLimit(rateLimit) && rateLimit > 0) {
        download.SetMaxReceiveSpeed(rateLimit);
        Log("receive speed limited to " + std::to_string(rateLimit) + " bytes/s", LogLevel::Info);
    }
    CProgress progress(this);
    // Installed before the strategy runs and kept by all its downloads (they get no progress of
    // their own): it checks pause and stop at every piece of the body.
    download.SetProgressHandler(std::make_unique<CProgressGate>(this, &progress));
    // The decryption follows the bytes as they reach the file.
    std::unique_ptr<CDecryptFollower>& follower = followers_[IndexOf(variant)];
    follower = StartFollower(variant);
    download.SetFileGrowth(follower.get());
    std::string errorText;
    int code = download.DownloadWithStrategy(description.address, fs::path(path), errorText, nullptr);
    // A partial file that cannot be resumed (longer than the file, or a server that ignores
    // ranges) would fail the same way on every run: it goes, and the download starts afresh once.
    if ((code == CDownloadFile::kResultBadRange || code == CDownloadFile::kResultNoRange ||
         code == CDownloadFile::kResultRangeIgnored) &&
        running_.load()) {
        // What it deciphered came from the bytes that go now.
        download.SetFileGrowth(nullptr);
        follower.reset();
        const int error = folder_.RemoveFile(NameOf(path));
        Log("DOWNLOAD> \"" + path + "\" cannot be resumed (" + std::to_string(code) + ")" +
                (error == 0 ? std::string("; it was deleted and the download starts from the beginning")
                            : "; it could not be deleted: " + std::string(std::strerror(error))),
            LogLevel::Warning);
        if (error == 0) {
            // From the beginning a single request needs no range at all.
            if (code == CDownloadFile::kResultRangeIgnored) download.SetMultiRequestEnabled(false);
            data_->SetVariantDownloadedSize(variant.name, 0);
            follower = StartFollower(variant);
            download.SetFileGrowth(follower.get());
            errorText.clear();
            code = download.DownloadWithStrategy(description.address, fs::path(path), errorText, nullptr);
        }
    }
    download.SetFileGrowth(nullptr);
    if (code == CDownloadFile::kResultOk) {
        if (follower) follower->EndOfInput();
        resultCode_.store(kOk);
        return true;
    }
    // A failed download is taken up from the file by the next run: nothing of this one is kept.
    follower.reset();
    if (code == CDownloadFile::kResultCancelled) {
        resultCode_.store(kDownloadCancelled);
        return false;
    }
    data_->SetStep(Step::Faulted);
    const std::string number = std::to_string(static_cast<unsigned>(code));
    theErrorHandler->ErrorText(3100, errorText.empty() ? number : number + " \"" + errorText + "\"");
    resultCode_.store(kDownloadFailed);
    std::uint64_t done = 0;
    data_->GetVariantDownloadedSize(variant.name, done);
    Log("download stopped at " + std::to_string(done) + " bytes", LogLevel::Info);
    if (data_->GetLogLevel() >= ToInt(LogLevel::Debug) && download.GetResponseStatus() >= 300) {
        Log(download.GetResponseHeaders(), LogLevel::Debug);
        Log(download.GetResponseContentType(), LogLevel::Debug);
    }
    return false;
}

bool CThreadWork::Decrypt(const CVariantWork& variant) {
    const std::string& temp = variant.tempPath;
    const std::string& file = variant.filePath;
    if (!variant.offered || temp.empty() || file.empty()) {
        theErrorHandler->Error(3201);
        resultCode_.store(kDecryptNoDescription);
        return false;
    }
    if (folder_.Stat(NameOf(temp)).kind == Kind::kNone) {
        // Verified in an earlier run (the download file goes only after a matching digest).
        if (folder_.Stat(NameOf(file)).kind != Kind::kNone) {
            Log("DECRYPT> \"" + file + "\" is there already", LogLevel::Info);
            return true;
        }
        theErrorHandler->ErrorText(3203, temp);
        resultCode_.store(kDecryptNoDownloadFile);
        return false;
    }
    if (!CWrittenFiles::Add(folder_, NameOf(file)))
        Log("DECRYPT> \"" + file + "\" could not be recorded as this program's", LogLevel::Warning);
    bool stopped = false;
    if (TakeFollowed(variant, stopped)) return true;
    if (stopped) {
        resultCode_.store(kDecryptCancelled);
        return false;
    }
    CDecryptProgress progress(this);
    // The digest follows the decryption: the archive gets its name only complete, synced and
    // matching, and the check has nothing left to read.
    const std::string& expected = variant.offered->digest;
    DecryptDigest digest;
    digest.accept = [&expected](const std::string& text) { return EqualsNoCase(text, expected); };
    DecryptFailure failure;
    if (!DecryptFile(fs::path(temp), variant.offered->key, fs::path(file), kDecryptBufferSize, &progress,
                     DecryptSync::kBeforeNaming, &digest, &failure)) {
        if (!running_.load()) {
            resultCode_.store(kDecryptCancelled);
            return false;
        }
        // Complete but not what was published: it never took the archive's name, and the check
        // reports it as it would have found it.
        if (!digest.text.empty() && !EqualsNoCase(digest.text, expected)) {
            plainDigests_[IndexOf(variant)] = digest.text;
            return true;
        }
        // Cut short or damaged on the way (or its key does not fit): as with a wrong digest, only
        // fetching it again helps.
        if (failure.kind == DecryptFailure::Kind::kBadLength ||
            failure.kind == DecryptFailure::Kind::kBadPadding)
            failure.error = DiscardFetched("DECRYPT> ", "cannot be deciphered", temp, file);
        // Why it failed travels with the code: the front end puts it into words.
        if (const std::string reason = DecryptFailureDetail(failure); !reason.empty())
            theErrorHandler->ErrorText(3204, reason);
        else
            theErrorHandler->Error(3204);
        resultCode_.store(kDecryptFailed);
        return false;
    }
    plainDigests_[IndexOf(variant)] = digest.text;
    return true;
}

std::unique_ptr<CDecryptFollower> CThreadWork::StartFollower(const CVariantWork& variant) {
    if (!variant.offered) return nullptr;
    CDecryptFollower::Settings settings;
    settings.folderFd = folder_.Fd();
    settings.sourceName = NameOf(variant.tempPath);
    settings.destination = fs::path(variant.filePath);
    settings.keyHex = variant.offered->key;
    settings.expectedDigest = variant.offered->digest;
    settings.expectedSize = variant.offered->size;
    // A paused worker makes no progress, on any of its threads.
    settings.mayGoOn = [this] { return WaitWhilePaused(); };
    auto follower = std::make_unique<CDecryptFollower>(std::move(settings));
    if (!follower->Start()) return nullptr;
    return follower;
}

bool CThreadWork::TakeFollowed(const CVariantWork& variant, bool& stopped) {
    const std::unique_ptr<CDecryptFollower> follower = std::move(followers_[IndexOf(variant)]);
    if (!follower) return false;
    // A progress point: a pause holds the step before the archive takes its name.
    if (!WaitWhilePaused()) {
        stopped = true;
        return false;
    }
    std::string digest;
    bool taken = false;
    switch (follower->Wait(digest)) {
        case CDecryptFollower::Outcome::kVerified:
            // Complete, synced and matching: it takes the archive's name as a decryption now would.
            taken = follower->Link();
            break;
        case CDecryptFollower::Outcome::kMismatch:
            // Never named; the check reports it as it would have found it.
            taken = true;
            break;
        case CDecryptFollower::Outcome::kStopped:
            stopped = !running_.load();
            break;
        case CDecryptFollower::Outcome::kFailed:
            break;
    }
    if (taken) {
        plainDigests_[IndexOf(variant)] = digest;
        Log("DECRYPT> \"" + variant.tempPath + "\" was deciphered while it downloaded", LogLevel::Debug);
        return true;
    }
    if (!stopped)
        Log("DECRYPT> deciphering while downloading did not complete; deciphering the file", LogLevel::Debug);
    return false;
}

bool CThreadWork::Hash(const CVariantWork& variant) {
    const std::string& temp = variant.tempPath;
    const std::string& file = variant.filePath;
    if (!variant.offered || temp.empty() || file.empty()) {
        theErrorHandler->Error(3301);
        resultCode_.store(kHashNoDescription);
        return false;
    }
    // Decrypted in this run: the digest is known and a matching archive is on disk already. Still a
    // progress point, so that a pause holds the step and a stop ends it as the reading would.
    std::string digest = plainDigests_[IndexOf(variant)];
    const bool computed = !digest.empty();
    if (computed && !WaitWhilePaused()) {
        resultCode_.store(kHashStopped);
        return false;
    }
    if (!computed) {
        CMD5Progress progress(this);
        MD5Digest md5;
        digest = md5.DigestFile(fs::path(file), &progress);
    }
    const CSecureUpdateDescription& description = *variant.offered;
    // An unreadable archive gives no digest; it never matches, not even an empty one.
    if (digest.empty() || !EqualsNoCase(digest, description.digest)) {
        if (running_.load()) {
            Log("MD5: calculated: \"" + digest + "\" expected:\"" + description.digest + "\"",
                LogLevel::Warning);
            // The archive is made from the download file alone: both are wrong.
            DiscardFetched("HASH> ", "does not match the expected digest", temp, file);
            theErrorHandler->Error(3303);
            resultCode_.store(kHashMismatch);
        } else {
            resultCode_.store(kHashStopped);
        }
        return false;
    }
    if (folder_.Stat(NameOf(temp)).kind == Kind::kNone) {
        // A run killed between deleting the download file and updating the record left its name
        // there: forgotten now, so that a file of that name made later is never taken for ours.
        CWrittenFiles::Remove(folder_, NameOf(temp));
        return true;
    }
    // The download file is the resume point until the archive made from it is on disk.
    if (!computed && !SyncFile(fs::path(file))) {
        Log("HASH> \"" + file + "\" could not be synced; \"" + temp + "\" is kept", LogLevel::Warning);
        return true;
    }
    if (const int error = folder_.RemoveFile(NameOf(temp)); error != 0)
        Log("HASH> \"" + temp + "\" not deleted: " + std::strerror(error), LogLevel::Warning);
    else
        CWrittenFiles::Remove(folder_, NameOf(temp));
    return true;
}

int CThreadWork::DiscardFetched(const char* step, const char* why, const std::string& temp,
                                const std::string& file) {
    int stayed = 0;
    for (const std::string& path : {file, temp}) {
        if (folder_.Stat(NameOf(path)).kind == Kind::kNone) continue;
        const int error = CWrittenFiles::RemoveRecordedFile(folder_, NameOf(path));
        if (error == 0) {
            Log(step + ("\"" + path + "\" ") + why + " and was deleted", LogLevel::Warning);
        } else {
            stayed = error;
            Log(step + ("\"" + path + "\" ") + why + " and was not deleted (" +
                    (error == EPERM ? std::string("not recorded as this program's") : std::strerror(error)) +
                    "); delete it to fetch it again",
                LogLevel::Warning);
        }
    }
    return stayed;
}

bool CThreadWork::Unzip(const CVariantWork& variant) {
    const std::string& file = variant.filePath;
    std::string folder = variant.installFolder;
    if (file.empty() || folder.empty()) {
        theErrorHandler->ErrorNumber(3403, ENOENT);
        resultCode_.store(kUnzipNoFolder);
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const bool cleanup = variant.cleanup;

    const std::string name = NameOf(folder);
    const bool firstUse = cleanedFolders_.insert(folder).second;
    if (cleanup && firstUse && folder_.Stat(name).kind == Kind::kFolder) {
        std::string text;
        data_->GetText(13303, text, "*Bereinigen");
        Log(text + " : \"" + folder + "\"", LogLevel::Info);
        // From the first deletion on the folder is this run's: an abort may take it.
        SetPrepared(folder, true);
        DeleteTreeAt(folder_.Fd(), name, true, false);
    }
    // Created and opened here, never through a link: the extraction goes where the folder is.
    bool created = false;
    int error = 0;
    const UniqueFd installed = folder_.MakeFolder(name, created, error);
    if (!installed.Valid()) {
        if (error == ELOOP)
            Log("\"" + folder +
                    "\" is a symbolic link and was not written by this program; it is left as it is",
                LogLevel::Error);
        theErrorHandler->ErrorNumber(3403, static_cast<std::uint32_t>(error));
        resultCode_.store(kUnzipNoFolder);
        return false;
    }
    if (created) SetPrepared(folder, true);

    // From here until the extraction is complete the folder must not count as holding this
    // update (a folder kept without clean-up may still be marked from an earlier run).
    const std::optional<CSecureUpdateDescription>& described = variant.offered;
    if (described) CInstalledMarker::Remove(fs::path(folder), described->digest, described->to);

    C7zProgress progress(this);
    Extract7zReport report;
    Extract7zOptions options;
    bool spaceRefused = false;
    if (unpackSpaceCheck_) {
        options.acceptUnpackedSize = [this, &folder, &spaceRefused](std::uint64_t bytes) {
            spaceRefused = !unpackSpaceCheck_(folder, bytes);
            return !spaceRefused;
        };
    }
    const HRESULT result = Extract7z(fs::path(file), fs::path(folder), progress, &report, options);
    if (spaceRefused) {
        // Nothing was written: once space is freed, the next run unpacks the archive kept here.
        Log("UNZIP> " + report.message + "; \"" + file + "\" is kept", LogLevel::Warning);
        theErrorHandler->ErrorHex(3404, static_cast<std::uint32_t>(result));
        resultCode_.store(kUnzipNoSpace);
        return false;
    }
    if (result == S_OK) {
        // Everything of the file system is written out: the unpacked files must be durable before
        // the archive they came from goes. Unsynced, they are not marked and the archive stays.
        bool marked = false;
        if (::syncfs(installed.Get()) != 0) {
            const int error = errno;
            Log("UNZIP> \"" + folder + "\" could not be synced: " + std::strerror(error) + "; \"" + file +
                    "\" is kept",
                LogLevel::Warning);
        } else {
            marked = described && CInstalledMarker::Add(fs::path(folder), described->digest, described->to);
            if (!marked) Log("UNZIP> \"" + folder + "\" could not be marked as installed", LogLevel::Warning);
        }
        if (!marked) {
            // Without the marker the next run would fetch everything again: the archive stays as
            // its resume point.
            SetPrepared(folder, false);
            resultCode_.store(kOk);
            return true;
        }
        SetPrepared(folder, false);
        // Only now may the archive go: the installation on disk replaces it as the resume point.
        if (const int removed = folder_.RemoveFile(NameOf(file)); removed != 0)
            Log("UNZIP> \"" + file + "\" not deleted: " + std::strerror(removed), LogLevel::Warning);
        else
            CWrittenFiles::Remove(folder_, NameOf(file));
        ::fsync(folder_.Fd());
        resultCode_.store(kOk);
        return true;
    }
    if (result == E_ABORT) {
        resultCode_.store(kUnzipCancelled);
        return false;
    }
    if (!report.message.empty()) Log("UNZIP> " + report.message, LogLevel::Info);
    // 7-Zip's first failure travels with its code: the front end puts both into words.
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
    theErrorHandler->ErrorText(3404,
                               report.message.empty() ? std::string(code) : code + (" " + report.message));
    resultCode_.store(kUnzipFailed);
    return false;
}

}  // namespace wendra
