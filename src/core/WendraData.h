#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigKeys.h"
#include "config/WendraProvider.h"
#include "core/IApplicationDataForControl.h"
#include "core/IApplicationDataForView.h"
#include "core/WendraVariantData.h"
#include "core/WendraVariantDataMap.h"
#include "services/UserProfile.h"

namespace wendra {

class IApplicationControlForData;
class IErrorHandlerInterface;

// The model of the application: what the user entered, what the services answered, the
// variants and their updates, the progress of the running download and the run state; it
// answers every configuration and text question through its provider.
//
// Two threads use it: the front end and the worker. Numbers the worker writes are atomic;
// texts, lists and maps are guarded by one lock (mutex_). It is never held while the controller
// is called, nor while the provider is asked for a property or a text (those call back into this
// object); it is held around the provider's group name (SelectVariant, OfferedLocked), which
// takes only the provider's own lock. The worker works on its own plan and never selects a
// variant.
class CWendraData : public IApplicationDataForView, public IApplicationDataForControl {
public:
    static constexpr int kDefaultLogLevel = 7;
    static constexpr std::string_view kCurrentLevel = "0";
    static constexpr std::string_view kTempSuffix = ".tmp";

    CWendraData();
    ~CWendraData() override;
    CWendraData(const CWendraData&) = delete;
    CWendraData& operator=(const CWendraData&) = delete;

    // Start-up wiring; neither is owned.
    void SetControl(IApplicationControlForData* control);
    void SetErrorHandler(IErrorHandlerInterface* handler);

    // The file replaces the built-in encrypted configuration (WENDRA_CONFIG); before InitializeProvider.
    void SetConfigurationFile(const std::filesystem::path& path);
    CWendraProvider& GetProvider() { return provider_; }
    // Loads the language and the configuration documents.
    bool InitializeProvider();

    void SetSpaceFactor(double factor);
    void SetVersionInfo(std::string_view productName, std::string_view fileVersion,
                        std::string_view legalNotice);
    // The folder offered before the user chooses one; not checked by the controller.
    void SetDefaultDownloadFolder(std::string_view path);
    std::string GetProgramFolder() const;

    // IApplicationData
    int GetState() const override;
    int GetLastErrorCode() const override;
    int GetLogLevel() const override;
    bool GetText(std::uint32_t key, std::string& text, std::string_view fallback) override;
    bool GetBoolProperty(std::string_view name, bool& flag) override;
    bool GetProperty(std::string_view name, std::string& value) override;
    bool GetPropertyWithTexts(std::string_view name, std::string& value) override;
    bool GetTextByName(std::string_view name, std::string& text, bool withTexts) override;
    void SetGroup(std::string_view name) override;
    bool GetStepText(int step, std::string& text) override;
    std::string GetDefaultLanguage() override;
    std::string GetLanguage() const override;
    void SetLanguage(std::string_view code) override;
    bool GetApplicationName(std::string& text) override;
    bool GetApplicationVersion(std::string& text) override;
    bool GetFileProductName(std::string& text) const override;
    bool GetFileVersion(std::string& text) const override;
    bool GetFileLegalNotice(std::string& text) const override;
    bool GetApplicationProductName(std::string& text) override;
    bool SetCompanyId(std::string_view value) override;
    bool SetUserName(std::string_view value) override;
    bool SetPassword(std::string_view value) override;
    bool SetUseInternetAccess(bool use) override;
    bool SetInternetUserName(std::string_view value) override;
    bool SetInternetPassword(std::string_view value) override;
    bool SetDownloadFolder(std::string_view path) override;
    bool SetMultiRequestSize(std::uint64_t size) override;
    bool SetReceiveRateLimit(std::uint64_t bytesPerSecond) override;
    bool SetSelectedVariants(const std::vector<std::string>& names) override;
    bool GetSelectedTotalSize(std::uint64_t& size) const override;
    bool GetCompanyId(std::string& value) const override;
    bool GetUserName(std::string& value) const override;
    bool GetPassword(std::string& value) const override;
    bool GetUseInternetAccess(bool& use) const override;
    bool GetInternetUserName(std::string& value) const override;
    bool GetInternetPassword(std::string& value) const override;
    bool GetProfileServiceUrl(std::string& url) override;
    bool GetDownloadUrl(std::string& url) const override;
    bool GetEntity(std::string& entity) override;
    bool GetBeta(bool& beta) override;
    bool GetHttpsReplace(bool& replace) override;
    bool GetTicketAccessKey(std::string& key) const override;
    bool GetTicketAccess(std::string& url) const override;
    bool GetDownloadAgent(std::string& agent) override;
    bool GetProgVersion(std::string& version) override;
    bool GetLanguageCode(std::string& code) const override;
    bool GetCurrentLevel(std::string& level) const override;
    bool HasPasswordForgotten(bool& has) override;
    bool GetPasswordForgottenAgent(std::string& agent) override;
    bool GetPasswordForgottenServiceName(std::string& name) override;
    bool GetPasswordForgottenUrl(std::string& url) const override;
    bool GetServiceName(std::string& name) override;
    bool GetServiceNames(std::vector<std::string>& names) override;
    bool GetConfiguredDownloadUrl(std::string& url) override;
    bool GetDownloadFolder(std::string& path) const override;
    bool GetMultiRequest(bool& multiRequest) const override;
    bool GetMultiRequestSize(std::uint64_t& size) const override;
    bool GetReceiveRateLimit(std::uint64_t& bytesPerSecond) const override;
    bool GetOfferedSize(std::uint64_t& size) const override;
    bool GetOfferedUri(std::string& uri) const override;
    bool GetOfferedTempPath(std::string& path) const override;
    bool GetOfferedLevel(int& level) const override;
    bool GetSupersededFileNames(std::vector<std::string>& names) const override;
    bool GetOfferedFilePath(std::string& path) const override;
    bool GetStep(int& step) const override;
    bool GetVariantDownloadedSize(std::uint64_t& size) const override;
    bool GetVariantDownloadedSize(std::string_view variant, std::uint64_t& size) const override;
    bool GetWorkingVariant(std::string& name) const override;
    bool GetRemainingSeconds(int& seconds) const override;
    bool GetSpeed(int& speed) const override;
    bool GetSelectedDownloadedSize(std::uint64_t& size) const override;
    bool GetExtractPercent(int& percent) const override;
    bool GetExtractTotal(std::uint64_t& value) const override;
    bool GetExtractCompleted(std::uint64_t& value) const override;
    bool GetExtractFileTotal(std::uint64_t& value) const override;
    bool GetExtractFileCount(std::uint64_t& value) const override;
    bool GetInstallFolder(std::string& path) override;
    bool GetCleanup(bool& cleanup) override;
    bool GetRequiredSpace(std::uint64_t& bytes) const override;
    bool GetEnvironment(std::string& environment) override;
    bool GetVariants(std::vector<std::string>& names) override;
    bool GetDefaultVariant(std::string& name) override;
    void GetSelectedVariantsOrDefault(std::vector<std::string>& names) const override;
    int GetSelectedVariantCount() const override;
    CWendraVariantData* FindVariantData(std::string_view name) override;
    CWendraVariantData& GetCurrentVariantData() override;
    bool SelectVariant(std::string_view name) override;
    bool HasSeveralVariants() override;
    bool GetRestartIfFinished(bool& restart) override;
    CUserProfile& GetProfile() override;

    // IApplicationDataForControl
    bool SetStep(int step) override;
    bool ParseUpdateDescription(const std::string& answer) override;
    bool SetVariantDownloadedSize(std::string_view variant, std::uint64_t size) override;
    void SetWorkingVariant(std::string_view name) override;
    bool SetRemainingSeconds(int seconds) override;
    bool SetSpeed(int speed) override;
    bool SetTicketAccess(std::string_view url) override;
    bool SetDownloadUrl(std::string_view baseUrl) override;
    bool SetPasswordForgottenUrl(std::string_view url) override;
    bool SetExtractPercent(int percent) override;
    bool SetExtractTotal(std::uint64_t value) override;
    bool SetExtractCompleted(std::uint64_t value) override;
    bool SetExtractFileTotal(std::uint64_t value) override;
    bool SetExtractFileCount(std::uint64_t value) override;
    bool GetOfferedDescription(CSecureUpdateDescription& description) const override;
    bool SetProgramFolder(std::string_view path) override;
    bool SetState(int state) override;
    bool SetBeta(bool beta) override;
    void SetLogLevel(int level) override;

    // Whether the run state may move from `from` to `to` (the same state always may).
    static bool IsStateTransitionAllowed(int from, int to);
    // The update-description address from a base address, "Download.URL.enforce" and
    // "Download.URL.Additional".
    static std::string JoinDownloadUrl(std::string_view base, std::string_view enforce,
                                       std::string_view additional);
    // A name that stays inside the folder it is appended to: not empty, not "." or "..", no "/";
    // nor the name of the record of written files.
    static bool IsPlainName(std::string_view name);

private:
    // A property with its ".Profile" override from the user's profile.
    bool GetPropertyWithProfile(std::string_view name, std::string& value);
    bool GetProgEntity(std::string& entity);
    // Replaces every "%VERSION%" and "%PROGENTITY%"; false when one occurs without its key.
    bool ReplacePlaceholders(std::string& text);
    // A text property, out emptied when it is absent.
    bool GetTextProperty(std::string_view name, std::string& value);

    // The following run with mutex_ held.
    const CWendraVariantData& CurrentVariantLocked(const std::string& group) const;
    const CSecureUpdateDescription* OfferedLocked() const;
    bool OfferedFilePathLocked(std::string& path) const;
    void RecomputeSelectedTotalLocked();

    mutable std::mutex mutex_;

    std::atomic<IApplicationControlForData*> control_{nullptr};
    std::atomic<IErrorHandlerInterface*> errorHandler_{nullptr};

    // Guarded by mutex_.
    std::string language_;
    std::string defaultLanguage_{ConfigKeys::kDefaultLanguageDefault};
    std::string programFolder_;
    std::string downloadFolder_;
    bool useInternetAccess_ = false;
    std::string ticketAccess_;
    std::string downloadUrl_;
    std::string passwordForgottenUrl_;
    std::string companyId_;
    std::string userName_;
    std::string password_;
    std::string internetUserName_;
    std::string internetPassword_;
    std::string fileProductName_;
    std::string fileVersion_;
    std::string fileLegalNotice_;
    std::map<std::string, std::uint64_t, std::less<>> downloaded_;
    std::optional<std::string> workingVariant_;
    std::map<std::uint32_t, std::string> textCache_;
    std::uint64_t textCacheGeneration_ = 0;  // changes with the language
    double spaceFactor_ = 1.0;
    std::vector<std::string> selectedVariants_;
    std::uint64_t selectedTotal_ = 0;
    CWendraVariantDataMap variants_;
    CWendraVariantData defaultVariant_;
    std::vector<std::string> variantNames_;
    bool variantNamesRead_ = false;
    bool beta_ = false;
    bool betaKnown_ = false;
    bool multiRequest_ = false;
    std::uint64_t multiRequestSize_ = 0;
    std::uint64_t receiveRateLimit_ = 0;
    std::optional<std::string> programEntity_;

    // Written by the worker, read by the front end.
    std::atomic<int> step_{0};
    std::atomic<int> state_{0};
    std::atomic<int> remainingSeconds_{0};
    std::atomic<int> speed_{0};
    std::atomic<int> extractPercent_{0};
    std::atomic<std::uint64_t> extractTotal_{0};
    std::atomic<std::uint64_t> extractCompleted_{0};
    std::atomic<std::uint64_t> extractFileTotal_{0};
    std::atomic<std::uint64_t> extractFileCount_{0};
    std::atomic<int> logLevel_{kDefaultLogLevel};

    CWendraProvider provider_;  // its own lock guards the documents and the group name
    CUserProfile profile_;      // its document has its own lock
};

}  // namespace wendra
