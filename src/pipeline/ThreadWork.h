#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/IWorker.h"
#include "core/WorkPlan.h"
#include "download/DownloadFile.h"
#include "download/ProgressHandlerDefault.h"
#include "pipeline/DecryptFollower.h"
#include "pipeline/Extract7z.h"
#include "pipeline/IDecryptCallback.h"
#include "pipeline/Thread.h"
#include "util/DownloadFolder.h"
#include "util/IMD5Callback.h"

namespace wendra {

class IApplicationDataForControl;
class IEvent;

// The worker: downloads, decrypts, verifies and unpacks the offered update of every variant of
// its plan, each step for all variants before the next, skipping what an earlier run finished.
// It works from the plan alone, never from the data's current variant; progress goes into the
// data object; the update event is fired at every step and at the end.
class CThreadWork : public CThread, public IWorker {
public:
    // resultCode values.
    static constexpr int kOk = 0;
    static constexpr int kDownloadNoDescription = 10001;
    static constexpr int kDownloadCancelled = 10002;
    static constexpr int kDownloadFailed = 10003;
    static constexpr int kDecryptNoDescription = 20001;
    static constexpr int kDecryptCancelled = 20002;  // stopped between two pieces, nothing written
    static constexpr int kDecryptNoDownloadFile = 20003;
    static constexpr int kDecryptFailed = 20004;
    static constexpr int kHashNoDescription = 30001;
    static constexpr int kHashStopped = 30002;
    static constexpr int kHashMismatch = 30003;
    static constexpr int kUnzipNoFolder = 40001;
    static constexpr int kUnzipCancelled = 40002;
    static constexpr int kUnzipFailed = 40003;
    static constexpr int kDestroyed = 40004;
    static constexpr int kUnzipNoSpace = 40005;  // the unpacked size does not fit; the archive stays

    // The download callback: progress values into the data.
    class CProgress : public CDownloadFile::CProgress {
    public:
        explicit CProgress(CThreadWork* work) : work_(work) {}
        bool OnProgress(std::uint64_t done, std::uint64_t total, std::uint32_t bytesPerSecond,
                        std::uint32_t secondsRemaining) override;

    private:
        CThreadWork* work_;
    };

    // Sits between the downloader and the measuring handler: holds every received piece while
    // paused and cancels at the first piece after a stop, not only at the once-a-second report.
    class CProgressGate : public CDownloadFile::CProgressHandlerDefault {
    public:
        CProgressGate(CThreadWork* work, CDownloadFile::CProgress* progress)
            : CProgressHandlerDefault(progress), work_(work) {}
        bool Progress(std::uint32_t bytesReceived) override;

    private:
        CThreadWork* work_;
    };

    class CDecryptProgress : public IDecryptCallback {
    public:
        explicit CDecryptProgress(CThreadWork* work) : work_(work) {}
        bool Continue(std::uint64_t done, std::uint64_t total) override;

    private:
        CThreadWork* work_;
    };

    class CMD5Progress : public IMD5Callback {
    public:
        explicit CMD5Progress(CThreadWork* work) : work_(work) {}
        bool Continue() override;

    private:
        CThreadWork* work_;
    };

    class C7zProgress : public I7zSimpleCallback {
    public:
        explicit C7zProgress(CThreadWork* work) : work_(work) {}
        bool SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) override;
        bool SetCompleted(std::uint64_t bytes) override;
        bool SetFilesCompleted(std::uint64_t files) override;
        bool SetCurrentItem(const std::string& name) override;

        // bytes * 100 / total rounded down, at most 100; 0 while the total is unknown.
        static int Percent(std::uint64_t bytes, std::uint64_t total);

    private:
        CThreadWork* work_;
        std::uint64_t totalBytes_ = 0;
        std::uint64_t totalFiles_ = 0;
        std::string currentItem_;
        int lastPercent_ = -1;
    };

    CThreadWork() = default;
    ~CThreadWork() override;

    // IWorker: set by the controller before Start; not changed while the thread runs.
    void SetUnpackSpaceCheck(UnpackSpaceCheck check) override { unpackSpaceCheck_ = std::move(check); }
    void SetData(IApplicationDataForControl* data) override { data_ = data; }
    void SetUpdateEvent(IEvent* event) override { updateEvent_ = event; }
    void SetPlan(CWorkPlan plan) override {
        plan_ = std::move(plan);
        workingIndex_.store(-1);
    }
    // Unchanged while the thread runs: readable from the front end's thread.
    const CWorkPlan& GetPlan() const override { return plan_; }
    const CVariantWork* GetWorkingVariant() const override;
    bool BeganToUnpackInto(const std::string& folder) const override;

    // IWorker's thread control is the thread's own.
    bool Start() override { return CThread::Start(); }
    void Stop() override { CThread::Stop(); }
    void Pause() override { CThread::Pause(); }
    void Resume() override { CThread::Resume(); }
    bool Join(std::uint32_t timeoutMs) override { return CThread::Join(timeoutMs); }
    void StopAndJoin() override { CThread::StopAndJoin(); }
    bool IsRunning() const override { return CThread::IsRunning(); }
    bool IsPaused() const override { return CThread::IsPaused(); }
    bool IsAlive() const override { return CThread::IsAlive(); }
    bool HasThread() const override { return CThread::HasThread(); }

    IApplicationDataForControl* GetData() const { return data_; }
    int GetResultCode() const override { return resultCode_.load(); }

    // The skip checks of a run, over the plan's variants.
    bool AllDone();
    bool DownloadSkippable();
    bool DecryptSkippable();

protected:
    int Run() override;
    void OnFinish(int result) override;

private:
    enum class StepKind { kDownload, kDecrypt, kHash, kUnzip };

    bool RunStep(int step, StepKind kind);
    void BeginVariant(std::size_t index);
    bool Download(const CVariantWork& variant);
    bool Decrypt(const CVariantWork& variant);
    bool Hash(const CVariantWork& variant);
    bool Unzip(const CVariantWork& variant);
    // Deciphers the variant's download file while it grows; null when no thread can be had.
    std::unique_ptr<CDecryptFollower> StartFollower(const CVariantWork& variant);
    // The plain text its follower made during the download: true when the step is done with it.
    bool TakeFollowed(const CVariantWork& variant, bool& stopped);
    void FireUpdate();
    void ReportFinished();
    // Refuses a run whose files or folders are taken by something this program did not write
    // (a link, a folder where a file belongs): the step they belong to fails, naming it.
    bool CheckOwnEntries();
    // Deletes the download file and the archive made from it, where they are this program's, since
    // only fetching again helps; logs each under `step` with `why`. The errno of one that stayed, 0
    // when none did.
    int DiscardFetched(const char* step, const char* why, const std::string& temp, const std::string& file);
    void SetPrepared(const std::string& folder, bool prepared);
    std::size_t IndexOf(const CVariantWork& variant) const {
        return static_cast<std::size_t>(&variant - plan_.variants.data());
    }

    IApplicationDataForControl* data_ = nullptr;  // not owned
    IEvent* updateEvent_ = nullptr;               // not owned, may be null
    UnpackSpaceCheck unpackSpaceCheck_;           // may be empty
    CWorkPlan plan_;
    std::atomic<int> workingIndex_{-1};  // into plan_.variants
    std::atomic<int> resultCode_{0};
    // Folders emptied during this run: variants that share an installation folder must not wipe
    // each other's files.
    std::set<std::string> cleanedFolders_;
    // Per variant of the plan: the archive's digest, computed while this run decrypted it; empty
    // when the archive comes from an earlier run and must be read for its check.
    std::vector<std::string> plainDigests_;
    // Opened at the start of every run; all the run's own entries are reached through it.
    CDownloadFolder folder_;
    // Per variant of the plan: the decryption that follows its download, until the decrypt step
    // takes its plain text. After folder_, whose descriptor they read through: they go first.
    std::vector<std::unique_ptr<CDecryptFollower>> followers_;
    mutable std::mutex preparedMutex_;
    std::set<std::string> preparedFolders_;  // guarded by preparedMutex_
};

}  // namespace wendra
