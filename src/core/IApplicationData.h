#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ILanguageSource.h"

namespace wendra {

class CUserProfile;
class CWendraVariantData;

// Operations of the application data shared by the view and the controller.
// Out arguments are replaced; a bool result says whether the value was found or the
// operation succeeded. Texts are UTF-8; paths are UTF-8 texts.
class IApplicationData : public ILanguageSource {
public:
    virtual ~IApplicationData() = default;

    virtual int GetState() const = 0;
    virtual int GetLastErrorCode() const = 0;
    virtual int GetLogLevel() const = 0;
    // Translated text `key`; out = fallback (not cached) when there is none.
    virtual bool GetText(std::uint32_t key, std::string& text, std::string_view fallback) = 0;
    virtual bool GetBoolProperty(std::string_view name, bool& flag) = 0;
    virtual bool GetProperty(std::string_view name, std::string& value) = 0;
    virtual bool GetPropertyWithTexts(std::string_view name, std::string& value) = 0;
    virtual bool GetTextByName(std::string_view name, std::string& text, bool withTexts) = 0;
    virtual void SetGroup(std::string_view name) = 0;
    virtual bool GetStepText(int step, std::string& text) = 0;
    // GetLanguage and GetDefaultLanguage come from ILanguageSource.
    virtual void SetLanguage(std::string_view code) = 0;
    virtual bool GetApplicationName(std::string& text) = 0;
    virtual bool GetApplicationVersion(std::string& text) = 0;
    virtual bool GetFileProductName(std::string& text) const = 0;
    virtual bool GetFileVersion(std::string& text) const = 0;
    virtual bool GetFileLegalNotice(std::string& text) const = 0;
    virtual bool GetApplicationProductName(std::string& text) = 0;
    virtual bool SetCompanyId(std::string_view value) = 0;
    virtual bool SetUserName(std::string_view value) = 0;
    virtual bool SetPassword(std::string_view value) = 0;
    virtual bool SetUseInternetAccess(bool use) = 0;
    virtual bool SetInternetUserName(std::string_view value) = 0;
    virtual bool SetInternetPassword(std::string_view value) = 0;
    // Stores the folder and lets the controller check it; a refused folder is not kept.
    virtual bool SetDownloadFolder(std::string_view path) = 0;
    virtual bool SetMultiRequestSize(std::uint64_t size) = 0;
    // The downloads' highest receive speed in bytes per second; 0: unlimited.
    virtual bool SetReceiveRateLimit(std::uint64_t bytesPerSecond) = 0;
    virtual bool SetSelectedVariants(const std::vector<std::string>& names) = 0;
    virtual bool GetSelectedTotalSize(std::uint64_t& size) const = 0;
    virtual bool GetCompanyId(std::string& value) const = 0;
    virtual bool GetUserName(std::string& value) const = 0;
    virtual bool GetPassword(std::string& value) const = 0;
    virtual bool GetUseInternetAccess(bool& use) const = 0;
    virtual bool GetInternetUserName(std::string& value) const = 0;
    virtual bool GetInternetPassword(std::string& value) const = 0;
    virtual bool GetProfileServiceUrl(std::string& url) = 0;
    virtual bool GetDownloadUrl(std::string& url) const = 0;
    virtual bool GetEntity(std::string& entity) = 0;
    virtual bool GetBeta(bool& beta) = 0;
    virtual bool GetHttpsReplace(bool& replace) = 0;
    virtual bool GetTicketAccessKey(std::string& key) const = 0;
    virtual bool GetTicketAccess(std::string& url) const = 0;
    virtual bool GetDownloadAgent(std::string& agent) = 0;
    virtual bool GetProgVersion(std::string& version) = 0;
    virtual bool GetLanguageCode(std::string& code) const = 0;
    virtual bool GetCurrentLevel(std::string& level) const = 0;
    virtual bool HasPasswordForgotten(bool& has) = 0;
    virtual bool GetPasswordForgottenAgent(std::string& agent) = 0;
    virtual bool GetPasswordForgottenServiceName(std::string& name) = 0;
    virtual bool GetPasswordForgottenUrl(std::string& url) const = 0;
    virtual bool GetServiceName(std::string& name) = 0;
    virtual bool GetServiceNames(std::vector<std::string>& names) = 0;
    virtual bool GetConfiguredDownloadUrl(std::string& url) = 0;
    virtual bool GetDownloadFolder(std::string& path) const = 0;
    virtual bool GetMultiRequest(bool& multiRequest) const = 0;
    virtual bool GetMultiRequestSize(std::uint64_t& size) const = 0;
    virtual bool GetReceiveRateLimit(std::uint64_t& bytesPerSecond) const = 0;
    virtual bool GetOfferedSize(std::uint64_t& size) const = 0;
    virtual bool GetOfferedUri(std::string& uri) const = 0;
    virtual bool GetOfferedTempPath(std::string& path) const = 0;
    virtual bool GetOfferedLevel(int& level) const = 0;
    virtual bool GetSupersededFileNames(std::vector<std::string>& names) const = 0;
    virtual bool GetOfferedFilePath(std::string& path) const = 0;
    virtual bool GetStep(int& step) const = 0;
    // Downloaded bytes of the current variant, or of the named one.
    virtual bool GetVariantDownloadedSize(std::uint64_t& size) const = 0;
    virtual bool GetVariantDownloadedSize(std::string_view variant, std::uint64_t& size) const = 0;
    // The variant the worker is working on (not the current variant, which a page may change
    // meanwhile); false while no run has begun one.
    virtual bool GetWorkingVariant(std::string& name) const = 0;
    virtual bool GetRemainingSeconds(int& seconds) const = 0;
    virtual bool GetSpeed(int& speed) const = 0;
    virtual bool GetSelectedDownloadedSize(std::uint64_t& size) const = 0;
    virtual bool GetExtractPercent(int& percent) const = 0;
    virtual bool GetExtractTotal(std::uint64_t& value) const = 0;
    virtual bool GetExtractCompleted(std::uint64_t& value) const = 0;
    virtual bool GetExtractFileTotal(std::uint64_t& value) const = 0;
    virtual bool GetExtractFileCount(std::uint64_t& value) const = 0;
    virtual bool GetInstallFolder(std::string& path) = 0;
    virtual bool GetCleanup(bool& cleanup) = 0;
    virtual bool GetRequiredSpace(std::uint64_t& bytes) const = 0;
    virtual bool GetEnvironment(std::string& environment) = 0;
    virtual bool GetVariants(std::vector<std::string>& names) = 0;
    virtual bool GetDefaultVariant(std::string& name) = 0;
    virtual void GetSelectedVariantsOrDefault(std::vector<std::string>& names) const = 0;
    virtual int GetSelectedVariantCount() const = 0;
    // nullptr when no variant of that name exists. The entry stays valid for the data's life;
    // its descriptions change only on the front end's thread (ParseUpdateDescription), while
    // no worker runs.
    virtual CWendraVariantData* FindVariantData(std::string_view name) = 0;
    // The variant of the current group, or the default variant data.
    virtual CWendraVariantData& GetCurrentVariantData() = 0;
    virtual bool SelectVariant(std::string_view name) = 0;
    virtual bool HasSeveralVariants() = 0;
    virtual bool GetRestartIfFinished(bool& restart) = 0;
    virtual CUserProfile& GetProfile() = 0;
};

}  // namespace wendra
