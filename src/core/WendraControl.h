#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/IApplicationControlForData.h"
#include "core/IApplicationControlForView.h"
#include "core/IWorker.h"
#include "services/TicketParameters.h"
#include "util/SpawnedProcess.h"

namespace wendra {

class IApplicationDataForControl;
class IApplicationViewForControl;
class CUserProfile;
class CCancelToken;

// Runs the workflow: log in, find out what can be downloaded, check the disk space, start, pause,
// resume and stop the worker, clean up after an interrupted run. It keeps no workflow data of its
// own: everything lives in the data object and everything shown goes through the view. Used on the
// front end's thread, or for the slow calls on one helper thread at a time while the front end's
// thread waits (see IApplicationControlForView).
class CWendraControl : public IApplicationControlForView, public IApplicationControlForData {
public:
    // The login result codes (core/LoginResult.h) under the names the controller's code uses.
    static constexpr int kLoginOk = LoginResult::Ok;
    static constexpr int kLoginMissingAccessData = LoginResult::MissingAccessData;
    static constexpr int kLoginRefused = LoginResult::Refused;
    static constexpr int kLoginUnreachable = LoginResult::Unreachable;
    static constexpr int kLoginProxyAuthentication = LoginResult::ProxyAuthentication;
    static constexpr int kLoginServerProblem = LoginResult::ServerProblem;
    static constexpr int kLoginNotPrepared = LoginResult::NotPrepared;

    // LoadDescriptions results.
    static constexpr int kDescriptionsLoaded = 0;
    static constexpr int kDescriptionsNone = 1;
    static constexpr int kDescriptionsNoServiceAddress = 2;

    // How long QueryExit and PauseDownload wait for the worker to end.
    static constexpr std::uint32_t kWorkerWaitMs = 5000;
    // RunProcess without a limit, and the limit for the file manager (xdg-open returns at once
    // on a desktop; without one it may run a browser in the foreground).
    static constexpr std::uint32_t kWaitWithoutLimit = UINT32_MAX;
    static constexpr std::uint32_t kOpenFolderWaitMs = 10000;
    static constexpr const char* kFileManager = "xdg-open";

    // Free space of a folder's file system in bytes.
    struct DiskSpace {
        std::uint64_t available = 0;  // to this user
        std::uint64_t totalFree = 0;
        std::uint64_t total = 0;
    };
    // Fills the figures of the folder's file system; 0 or the system error number.
    using DiskSpaceQuery = std::function<int(const std::string& folder, DiskSpace& space)>;

    // The worker runs the downloads; without one the controller logs in and prepares only.
    explicit CWendraControl(std::unique_ptr<IWorker> worker = nullptr);
    ~CWendraControl() override;
    CWendraControl(const CWendraControl&) = delete;
    CWendraControl& operator=(const CWendraControl&) = delete;

    // Wiring by the start-up; neither is owned.
    void SetView(IApplicationViewForControl* view) { view_ = view; }
    void SetData(IApplicationDataForControl* data) { data_ = data; }

    // IApplicationControlForView
    bool QueryExit() override;
    bool StartDownload() override;
    bool PauseDownload() override;
    bool Exit() override;
    bool CheckDiskSpace() override;
    bool HasDownload() override;
    bool OpenInstallFolder() override;
    void DeleteSupersededFiles() override;
    int ForgotPassword() override;
    int Login() override;
    bool PrepareVariants() override;
    bool PrepareSelectedVariants() override;

    bool Initialize(bool enable);
    bool InitLanguage();
    // Starts `folder`/`program` (found on PATH when both carry no "/") with `arguments`, no shell,
    // and waits for it up to waitLimitMs; exitCode gets its exit code (128 + signal when killed,
    // -1 while unknown). False when it could not start (error 3013 unless quiet).
    bool RunProcess(const std::string& folder, const std::string& program,
                    const std::vector<std::string>& arguments, int* exitCode, bool quiet,
                    std::uint32_t waitLimitMs = kWaitWithoutLimit);

    // The display text of every named variant from its configured texts and offered update.
    bool SetVariantDisplayTexts(const std::vector<std::string>& names);
    // Stops the worker and waits for it without limit (the application's shutdown).
    void StopWorker();
    // Before unpacking, on the worker's thread: whether the archive's unpacked size fits the
    // installation folder's file system; when not, the disk check's question is asked through the
    // front end's thread. True to unpack.
    bool CheckUnpackSpace(const std::string& folder, std::uint64_t required);
    // The free-space query of CheckDiskSpace and CheckUnpackSpace; statvfs unless replaced (tests).
    void SetDiskSpaceQuery(DiskSpaceQuery query) { diskSpaceQuery_ = std::move(query); }
    static int QueryDiskSpace(const std::string& folder, DiskSpace& space);

    // --- service requests (profile, ticket, update descriptions, forgot-password page) ---
    void SetServiceCancel(const CCancelToken* cancel) override { serviceCancel_ = cancel; }
    const CCancelToken* GetServiceCancel() const override { return serviceCancel_; }
    // The profile request; a login result code.
    int GetProfile(CUserProfile& profile, std::string_view account, std::string_view user,
                   std::string_view password);
    // A login result code: 0 ticket obtained, 4 proxy authentication, 5 server problem, 3 other.
    int RequestTicket(std::string& href, std::string& ticket);
    bool PrepareTicketRequest(std::string_view serviceName, bool withAccessData, std::string_view agent);
    int LoadDescriptions(const std::vector<std::string>& variantNames);
    int RequestVariantDescriptions();
    bool RequestUpdateDescription(std::string_view baseUrl, std::string_view ticket, std::string& answer);
    // The invocation document that opens the forgot-password page.
    static std::string BuildInvocation(std::string_view ticket, std::string_view language, bool utf8);
    // "content=" followed by the form-encoded invocation.
    static std::string BuildPostData(std::string_view invocation);

    // What the next ticket request sends, as PrepareTicketRequest left it.
    const CTicketParameters& GetTicketParameters() const { return ticketParameters_; }

    // The worker, for the front ends' status and the tests.
    const IWorker* GetWorker() const { return worker_.get(); }

private:
    // The required space of every selected variant; false when the current one has none.
    bool GetRequiredSpaceOfSelection(std::uint64_t& bytes);
    // Collects processes that RunProcess stopped waiting for.
    void ReapProcesses();

    IApplicationViewForControl* view_ = nullptr;
    IApplicationDataForControl* data_ = nullptr;
    bool exit_ = false;
    bool WorkerAlive() const { return worker_ != nullptr && worker_->IsAlive(); }

    std::unique_ptr<IWorker> worker_;
    DiskSpaceQuery diskSpaceQuery_;
    CTicketParameters ticketParameters_;     // this controller's own: never shared between requests
    std::vector<CSpawnedProcess> unreaped_;  // started, no longer waited for
    const CCancelToken* serviceCancel_ = nullptr;
};

}  // namespace wendra
