#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/DataProvider.h"
#include "config/DataProviderSource.h"

namespace wendra {

class ILanguageSource;

// Configuration properties and translated texts from the built-in language document and the
// encrypted configuration document. Look-ups may come from two threads: the documents and the
// group name are guarded by the provider's own lock, which is never held while the data object
// is asked for its languages.
class CWendraProvider : public CDataProvider {
public:
    static constexpr std::uint16_t kLanguageResourceId = 311;
    static constexpr std::uint16_t kConfigurationResourceId = 313;
    static constexpr std::string_view kConfigurationKey = "9E2B47D1C08A35F6E71B2C4D8A906F3E";
    static constexpr const char* kConfigurationEnvironment = "WENDRA_CONFIG";

    CWendraProvider() = default;
    ~CWendraProvider() override;

    // The non-empty value of WENDRA_CONFIG: a file that replaces the built-in configuration.
    static std::optional<std::filesystem::path> GetConfigurationFileFromEnvironment();

    // Asked for the current and the default language by GetText; not owned.
    void SetLanguageChoice(ILanguageSource* languages);

    // The encrypted configuration comes from this file instead of resource 313 (same format).
    // Call before Initialize.
    void SetConfigurationFile(const std::filesystem::path& path);
    // The encrypted configuration comes from this source instead of resource 313.
    void SetConfigurationSource(std::unique_ptr<CDataProviderSource> source);
    // The language document comes from this source instead of resource 311.
    void SetLanguageSource(std::unique_ptr<CDataProviderSource> source);

    // Loads both documents; true when both are loaded.
    bool Initialize();

    // The property of the current group, else the global one.
    bool GetProperty(std::string_view name, std::string& value);
    // The items of the current group's property when it has any, else the global ones.
    bool GetItems(std::string_view name, std::vector<std::string>& items);
    // The text in the current language, else the default language; remapped or suppressed by
    // the configuration's text map.
    bool GetText(std::uint32_t key, std::string& text);
    // The values of the property in every group, in document order; false when no group has it.
    bool GetGroupValues(std::string_view name, std::vector<std::string>& values);

    void SetGroupName(std::string_view name);
    std::string GetGroupName() const;

private:
    bool QueryConfig(std::string_view query, std::string& value);
    bool QueryConfigValues(std::string_view query, std::vector<std::string>& values);
    bool QueryLanguage(std::string_view query, std::string& value);

    mutable std::mutex mutex_;  // readers, documents and group name
    int languageIndex_ = -1;
    int configIndex_ = -1;
    ILanguageSource* languages_ = nullptr;
    std::string groupName_;
    std::string keyText_;
    std::unique_ptr<CDataProviderSource> configurationSource_;  // replaces resource 313 when set
    std::unique_ptr<CDataProviderSource> languageSource_;       // replaces resource 311 when set
};

}  // namespace wendra
