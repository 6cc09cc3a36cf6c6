/*
 * Serves configuration properties and translated texts from two readers, which Initialize creates
 * once and then loads. Sources set beforehand replace the built-in resources, and the
 * configuration source is wrapped in a decrypting source whenever the key text is not empty.
 * Queries are path strings with quoted literals, passed under the lock to the reader at the stored
 * index. GetText first consults the configuration's text map, then tries the language document in
 * the user's language and in the default language.
 */
#include "config/WendraProvider.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "config/ConfigKeys.h"
#include "config/ConfigValue.h"
#include "config/DataProviderFileSource.h"
#include "config/DataProviderResourceSource.h"
#include "config/ILanguageSource.h"
#include "config/WendraProviderConfigReader.h"
#include "config/WendraProviderDecryptSource.h"
#include "config/WendraProviderLanguageReader.h"
#include "config/XPathLiteral.h"

namespace wendra {
namespace {

// Upper-cases byte by byte, passing each byte as unsigned char so toupper never gets a negative
// value.
std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Group and property names become literals through XPathLiteral. The numeric key in the text
// queries is put in single quotes directly, since it is only digits.
std::string GroupPropertyQuery(std::string_view group, std::string_view name) {
    return "root/group[@name=" + XPathLiteral(group) + "]/property[@name=" + XPathLiteral(name) + "]";
}

std::string GlobalPropertyQuery(std::string_view name) {
    return "root/property[@name=" + XPathLiteral(name) + "]";
}

// For language "DE" and key 42, the query ends in text[@key='42'].
std::string TextQuery(std::string_view language, std::uint32_t key) {
    return "root/language[@iso=" + XPathLiteral(language) + "]/text[@key='" + std::to_string(key) + "']";
}

}  // namespace

CWendraProvider::~CWendraProvider() = default;

std::optional<std::filesystem::path> CWendraProvider::GetConfigurationFileFromEnvironment() {
    const char* value = std::getenv(kConfigurationEnvironment);
    // An unset variable and an empty one both mean there is no file.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

void CWendraProvider::SetLanguageChoice(ILanguageSource* languages) {
    std::lock_guard lock(mutex_);
    // Not owned: the object must outlive every GetText call that may read this pointer.
    languages_ = languages;
}

void CWendraProvider::SetConfigurationFile(const std::filesystem::path& path) {
    SetConfigurationSource(std::make_unique<CDataProviderFileSource>(path));
}

void CWendraProvider::SetConfigurationSource(std::unique_ptr<CDataProviderSource> source) {
    std::lock_guard lock(mutex_);
    // The source is consumed only when Initialize builds the readers; one set after that stays
    // unused.
    configurationSource_ = std::move(source);
}

void CWendraProvider::SetLanguageSource(std::unique_ptr<CDataProviderSource> source) {
    std::lock_guard lock(mutex_);
    languageSource_ = std::move(source);
}

bool CWendraProvider::Initialize() {
    std::lock_guard lock(mutex_);
    // Readers are built only while an index is still -1; later calls just retry Load.
    if (languageIndex_ < 0 || configIndex_ < 0) {
        // Clearing first makes AddReader number the readers from 0, so the language reader gets 0
        // and the configuration reader gets 1.
        RemoveAllReaders();
        keyText_ = std::string(kConfigurationKey);

        // Moving the source out leaves the member empty; from here on the reader owns the source.
        std::unique_ptr<CDataProviderSource> language = std::move(languageSource_);
        if (!language) language = std::make_unique<CDataProviderResourceSource>(kLanguageResourceId);
        languageIndex_ = AddReader(std::make_unique<CWendraProviderLanguageReader>(std::move(language)));

        std::unique_ptr<CDataProviderSource> configuration = std::move(configurationSource_);
        if (!configuration)
            configuration = std::make_unique<CDataProviderResourceSource>(kConfigurationResourceId);
        // With a non-empty key, the configuration bytes pass through the decrypting source that
        // wraps the original; with an empty key they would be read unchanged.
        if (!keyText_.empty())
            configuration =
                std::make_unique<CWendraProviderDecryptSource>(std::move(configuration), keyText_);
        configIndex_ = AddReader(std::make_unique<CWendraProviderConfigReader>(std::move(configuration)));
    }
    // Both are loaded, whichever fails: a later query retries an unloaded document.
    const bool languageLoaded = GetReader(languageIndex_)->Load();
    const bool configLoaded = GetReader(configIndex_)->Load();
    return languageLoaded && configLoaded;
}

bool CWendraProvider::QueryConfig(std::string_view query, std::string& value) {
    std::lock_guard lock(mutex_);
    // Before Initialize, configIndex_ is -1, so GetReader returns null and the query answers
    // false.
    CDataProviderReader* reader = GetReader(configIndex_);
    return reader != nullptr && reader->GetValue(query, value);
}

bool CWendraProvider::QueryConfigValues(std::string_view query, std::vector<std::string>& values) {
    std::lock_guard lock(mutex_);
    CDataProviderReader* reader = GetReader(configIndex_);
    return reader != nullptr && reader->GetValues(query, values);
}

bool CWendraProvider::QueryLanguage(std::string_view query, std::string& value) {
    std::lock_guard lock(mutex_);
    CDataProviderReader* reader = GetReader(languageIndex_);
    return reader != nullptr && reader->GetValue(query, value);
}

bool CWendraProvider::GetProperty(std::string_view name, std::string& value) {
    const std::string group = GetGroupName();
    // An empty group name skips the group look-up and goes straight to the global property.
    if (!group.empty() && QueryConfig(GroupPropertyQuery(group, name), value)) return true;
    return QueryConfig(GlobalPropertyQuery(name), value);
}

bool CWendraProvider::GetItems(std::string_view name, std::vector<std::string>& items) {
    const std::string group = GetGroupName();
    if (!group.empty() && QueryConfigValues(GroupPropertyQuery(group, name) + "/item", items)) return true;
    return QueryConfigValues(GlobalPropertyQuery(name) + "/item", items);
}

bool CWendraProvider::GetGroupValues(std::string_view name, std::vector<std::string>& values) {
    // There is no group filter here, so the property is matched in every group.
    return QueryConfigValues("root/group/property[@name=" + XPathLiteral(name) + "]", values);
}

bool CWendraProvider::GetText(std::uint32_t key, std::string& text) {
    std::string mapped;
    // A text-map entry overrides the key. An empty mapping suppresses the text. Otherwise its
    // leading number becomes the key, clamped to 32 bits: "1250abc" gives 1250, "-3" gives 0, and
    // "99999999999" gives 4294967295.
    if (QueryConfig("root/textmap/map[@key='" + std::to_string(key) + "']", mapped)) {
        if (mapped.empty()) {
            text.clear();  // suppressed
            return true;
        }
        key = static_cast<std::uint32_t>(std::min<std::uint64_t>(ParseLeadingUnsigned(mapped), UINT32_MAX));
    }

    ILanguageSource* languages = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer is read under the lock; it is called below without the lock.
        languages = languages_;
    }
    // Each code is tried once: the current language as set and in upper case (the document's
    // codes are upper case), then the default language the same way.
    std::vector<std::string> tried;
    // Codes already tried are skipped. For current language "de" and default "EN", the codes tried
    // are "de", "DE" and "EN", while Upper("EN") is a repeat and is skipped.
    auto attempt = [&](const std::string& code) {
        if (std::find(tried.begin(), tried.end(), code) != tried.end()) return false;
        tried.push_back(code);
        return QueryLanguage(TextQuery(code, key), text);
    };
    // The data object is asked without the provider's lock: it takes its own lock and may look
    // up properties itself.
    const std::string language = languages != nullptr ? languages->GetLanguage() : std::string();
    if (attempt(language) || attempt(Upper(language))) return true;
    const std::string fallback = languages != nullptr ? languages->GetDefaultLanguage()
                                                      : std::string(ConfigKeys::kDefaultLanguageDefault);
    return attempt(fallback) || attempt(Upper(fallback));
}

void CWendraProvider::SetGroupName(std::string_view name) {
    std::lock_guard lock(mutex_);
    groupName_ = name;
}

std::string CWendraProvider::GetGroupName() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can use the name after the lock is released.
    return groupName_;
}

}  // namespace wendra
