/*
 * Holds the application's data for the controller and the front ends: settings and texts read from
 * the configuration provider, the access data, folders and download settings, the update
 * descriptions of each variant, and the workflow state with its progress figures. Plain fields are
 * guarded by the one mutex_, while the state, step, log level, speed, remaining time and
 * extraction figures are atomics read and written without it. The current variant follows the
 * provider's group name, which SelectVariant switches together with the variant entry. Calls that
 * may come back into this object, to the provider or to the controller, are made without holding
 * mutex_, and their results are stored under it afterwards. The per-variant offered update feeds
 * the file, temp and install paths, the required space and the superseded file names.
 */
#include "core/WendraData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/IErrorHandlerInterface.h"
#include "base/NotificationHandler.h"
#include "config/ConfigValue.h"
#include "config/XmlDom.h"
#include "core/IApplicationControlForData.h"
#include "core/UpdateDescriptionParser.h"
#include "core/WorkflowStates.h"
#include "util/PathHelpers.h"
#include "util/SafeFormat.h"
#include "util/WrittenFiles.h"

namespace wendra {
namespace {

// The file name up to its last ".", the whole name when it has none.
std::string StripExtension(const std::string& name) {
    // Only the last dot counts: "pack.tar.gz" gives "pack.tar", and ".hidden" gives an empty name,
    // which IsPlainName later rejects.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

CWendraData::CWendraData() {
    // The provider asks this object which language to use, which is why text lookups below must
    // not hold mutex_ while they reach the provider.
    provider_.SetLanguageChoice(this);
}

CWendraData::~CWendraData() = default;

// Stored atomically, so other threads can read the controller and the error handler without taking
// mutex_.
void CWendraData::SetControl(IApplicationControlForData* control) {
    control_.store(control);
}

void CWendraData::SetErrorHandler(IErrorHandlerInterface* handler) {
    errorHandler_.store(handler);
}

void CWendraData::SetConfigurationFile(const std::filesystem::path& path) {
    provider_.SetConfigurationFile(path);
}

bool CWendraData::InitializeProvider() {
    return provider_.Initialize();
}

void CWendraData::SetSpaceFactor(double factor) {
    std::lock_guard lock(mutex_);
    spaceFactor_ = factor;
}

void CWendraData::SetVersionInfo(std::string_view productName, std::string_view fileVersion,
                                 std::string_view legalNotice) {
    std::lock_guard lock(mutex_);
    fileProductName_ = productName;
    fileVersion_ = fileVersion;
    fileLegalNotice_ = legalNotice;
}

void CWendraData::SetDefaultDownloadFolder(std::string_view path) {
    std::lock_guard lock(mutex_);
    downloadFolder_ = path;
}

std::string CWendraData::GetProgramFolder() const {
    std::lock_guard lock(mutex_);
    return programFolder_;
}

// ---- state, log level, errors ----

int CWendraData::GetState() const {
    return state_.load();
}

int CWendraData::GetLastErrorCode() const {
    IErrorHandlerInterface* handler = errorHandler_.load();
    return handler != nullptr ? static_cast<int>(handler->GetLastErrorCode()) : 0;
}

int CWendraData::GetLogLevel() const {
    return logLevel_.load();
}

void CWendraData::SetLogLevel(int level) {
    logLevel_.store(level);
}

// A state may always be set to itself; otherwise only the listed moves pass. For example Paused to
// Finished is refused and must go through Running, and a Failed run may return to Idle or start
// Running again.
bool CWendraData::IsStateTransitionAllowed(int from, int to) {
    if (from == to) return true;
    switch (from) {
        case State::Idle:
            return to == State::Running || to == State::Finished || to == State::Failed;
        case State::Running:
            return to == State::Paused || to == State::Finished || to == State::Failed;
        case State::Paused:
            return to == State::Running || to == State::Failed;
        case State::Failed:
            return to == State::Idle || to == State::Running;
        default:  // Finished is final; unknown states lead nowhere
            return false;
    }
}

bool CWendraData::SetState(int state) {
    // compare_exchange_weak reloads `current` when another thread changed the state meanwhile, so
    // the transition check is redone against that newer value; a spurious failure of the weak form
    // simply loops once more.
    int current = state_.load();
    do {
        if (current == state) return true;
        if (!IsStateTransitionAllowed(current, state)) return false;
    } while (!state_.compare_exchange_weak(current, state));
    return true;
}

bool CWendraData::SetStep(int step) {
    // No transition rule applies to steps: any value is stored and the call always reports
    // success.
    step_.store(step);
    return true;
}

bool CWendraData::GetStep(int& step) const {
    step = step_.load();
    return true;
}

// ---- texts and properties ----

bool CWendraData::GetText(std::uint32_t key, std::string& text, std::string_view fallback) {
    // Key 0 is never looked up: the caller receives the fallback and false.
    if (key != 0) {
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            auto it = textCache_.find(key);
            if (it != textCache_.end()) {
                text = it->second;
                return true;
            }
            // The generation taken here tells, after the unlocked provider call, whether
            // SetLanguage cleared the cache in between.
            generation = textCacheGeneration_;
        }
        // The provider asks this object for the language: no lock may be held here.
        std::string found;
        if (provider_.GetText(key, found)) {
            std::lock_guard lock(mutex_);
            // A text looked up in a language that changed meanwhile is not kept.
            if (generation == textCacheGeneration_) textCache_.emplace(key, found);
            text = std::move(found);
            return true;
        }
    }
    // The fallback is copied even though the lookup failed, so callers may show `text` without
    // checking the result.
    text = fallback;
    return false;
}

bool CWendraData::GetProperty(std::string_view name, std::string& value) {
    return provider_.GetProperty(name, value);
}

bool CWendraData::GetBoolProperty(std::string_view name, bool& flag) {
    std::string value;
    if (!provider_.GetProperty(name, value)) return false;
    flag = IsTrueValue(value);
    return true;
}

bool CWendraData::GetPropertyWithTexts(std::string_view name, std::string& value) {
    std::string text;
    if (!provider_.GetProperty(name, text)) return false;

    // References are "%#", a decimal text number and "%"; inserted texts are not scanned again.
    std::size_t pos = 0;
    // Example: "see %#12% now" becomes "see " plus text 12 plus " now". "%#12" without a closing
    // "%" is left as it is; "%#%", a number beyond 32 bits, key 0 or an unknown text number each
    // remove the reference entirely, since the replacement stays empty.
    while ((pos = text.find("%#", pos)) != std::string::npos) {
        std::size_t end = pos + 2;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end >= text.size() || text[end] != '%') {
            pos += 2;  // not a reference
            continue;
        }
        const std::string_view digits = std::string_view(text).substr(pos + 2, end - pos - 2);
        const std::uint64_t number = ParseLeadingUnsigned(digits);
        std::string replacement;
        if (!digits.empty() && number <= std::numeric_limits<std::uint32_t>::max())
            GetText(static_cast<std::uint32_t>(number), replacement, {});
        text.replace(pos, end + 1 - pos, replacement);
        // Moving past the inserted text keeps a "%#n%" inside a looked-up text from being expanded
        // again, so texts cannot expand one another endlessly.
        pos += replacement.size();
    }
    value = std::move(text);
    return true;
}

bool CWendraData::GetTextByName(std::string_view name, std::string& text, bool withTexts) {
    // A property named with the key suffix holds a text number; when it yields a text, that text
    // wins over the plain property of the same name.
    const std::string keyName = std::string(name) + std::string(ConfigKeys::kKeySuffix);
    std::string keyValue;
    if (provider_.GetProperty(keyName, keyValue)) {
        const std::uint64_t number = ParseLeadingUnsigned(keyValue);
        if (number <= std::numeric_limits<std::uint32_t>::max())
            GetText(static_cast<std::uint32_t>(number), text, {});
    }
    // Without a text from the number, the property itself is used, with its "%#n%" references
    // resolved only when withTexts is set. The result is true only for a nonempty text.
    if (text.empty()) {
        if (withTexts)
            GetPropertyWithTexts(name, text);
        else
            provider_.GetProperty(name, text);
    }
    return !text.empty();
}

void CWendraData::SetGroup(std::string_view name) {
    provider_.SetGroupName(name);
}

bool CWendraData::GetStepText(int step, std::string& text) {
    text.clear();
    switch (step) {
        // With an offered update its target level is formatted into the text; without one the
        // plain download text is used.
        case Step::Download: {
            int level = 0;
            if (GetOfferedLevel(level)) {
                std::string format;
                GetText(14525, format, "*Download der Installation mit Update %d gestartet.");
                text = SafeFormat(format, level);
                return true;
            }
            return GetText(13197, text, "*Download der Datei wird durchgeführt.");
        }
        case Step::Decrypt:
        // Decrypting and verifying share one text; any other step leaves `text` empty and returns
        // false.
        case Step::Verify:
            return GetText(14537, text, "*Prüfung der Datei wird durchgeführt.");
        case Step::Unpack:
            return GetText(14528, text, "*Entpacken der Datei wird durchgeführt.");
        default:
            return false;
    }
}

std::string CWendraData::GetDefaultLanguage() {
    // Read from the provider before locking; a found value is remembered, so a later failed read
    // still returns the last default known.
    std::string value;
    const bool found = provider_.GetProperty(ConfigKeys::kDefaultLanguage, value);
    std::lock_guard lock(mutex_);
    if (found) defaultLanguage_ = value;
    return defaultLanguage_;
}

std::string CWendraData::GetLanguage() const {
    std::lock_guard lock(mutex_);
    return language_;
}

void CWendraData::SetLanguage(std::string_view code) {
    // A real change clears the text cache and raises its generation, so texts already being looked
    // up in the old language are not stored afterwards. Repeating the current code keeps the
    // cache.
    if (code.empty()) return;  // no code: nothing to switch to
    std::lock_guard lock(mutex_);
    if (code == language_) return;
    textCache_.clear();
    ++textCacheGeneration_;
    language_ = code;
}

bool CWendraData::GetTextProperty(std::string_view name, std::string& value) {
    if (provider_.GetProperty(name, value)) return true;
    // Cleared on failure so a caller never sees a value left from an earlier use of the string.
    value.clear();
    return false;
}

bool CWendraData::GetApplicationName(std::string& text) {
    return GetTextProperty(ConfigKeys::kApplicationName, text);
}

bool CWendraData::GetApplicationVersion(std::string& text) {
    return GetTextProperty(ConfigKeys::kApplicationVersion, text);
}

bool CWendraData::GetApplicationProductName(std::string& text) {
    return GetTextProperty(ConfigKeys::kApplicationProductName, text);
}

bool CWendraData::GetFileProductName(std::string& text) const {
    std::lock_guard lock(mutex_);
    text = fileProductName_;
    return true;
}

bool CWendraData::GetFileVersion(std::string& text) const {
    std::lock_guard lock(mutex_);
    text = fileVersion_;
    return true;
}

bool CWendraData::GetFileLegalNotice(std::string& text) const {
    std::lock_guard lock(mutex_);
    text = fileLegalNotice_;
    return true;
}

// ---- access data ----

bool CWendraData::SetCompanyId(std::string_view value) {
    std::lock_guard lock(mutex_);
    companyId_ = value;
    return true;
}

bool CWendraData::SetUserName(std::string_view value) {
    std::lock_guard lock(mutex_);
    userName_ = value;
    return true;
}

bool CWendraData::SetPassword(std::string_view value) {
    std::lock_guard lock(mutex_);
    password_ = value;
    return true;
}

bool CWendraData::SetUseInternetAccess(bool use) {
    std::lock_guard lock(mutex_);
    useInternetAccess_ = use;
    return true;
}

bool CWendraData::SetInternetUserName(std::string_view value) {
    std::lock_guard lock(mutex_);
    internetUserName_ = value;
    return true;
}

bool CWendraData::SetInternetPassword(std::string_view value) {
    std::lock_guard lock(mutex_);
    internetPassword_ = value;
    return true;
}

bool CWendraData::GetCompanyId(std::string& value) const {
    std::lock_guard lock(mutex_);
    value = companyId_;
    return true;
}

bool CWendraData::GetUserName(std::string& value) const {
    std::lock_guard lock(mutex_);
    value = userName_;
    return true;
}

bool CWendraData::GetPassword(std::string& value) const {
    std::lock_guard lock(mutex_);
    value = password_;
    return true;
}

bool CWendraData::GetUseInternetAccess(bool& use) const {
    std::lock_guard lock(mutex_);
    use = useInternetAccess_;
    return true;
}

bool CWendraData::GetInternetUserName(std::string& value) const {
    std::lock_guard lock(mutex_);
    value = internetUserName_;
    return true;
}

bool CWendraData::GetInternetPassword(std::string& value) const {
    std::lock_guard lock(mutex_);
    value = internetPassword_;
    return true;
}

// ---- folders and download settings ----

bool CWendraData::SetDownloadFolder(std::string_view path) {
    // The new folder is stored before asking the controller, since the controller's disk check
    // reads the folder back from this object; a refused check restores the previous folder and
    // returns false. Without a controller every folder is accepted.
    std::string previous;
    {
        std::lock_guard lock(mutex_);
        previous = downloadFolder_;
        downloadFolder_ = path;
    }
    // The controller reads the folder back from this object: no lock may be held here.
    IApplicationControlForData* control = control_.load();
    const bool accepted = control == nullptr || control->CheckDiskSpace();
    if (!accepted) {
        std::lock_guard lock(mutex_);
        downloadFolder_ = std::move(previous);
    }
    return accepted;
}

bool CWendraData::GetDownloadFolder(std::string& path) const {
    std::lock_guard lock(mutex_);
    path = downloadFolder_;
    return true;
}

bool CWendraData::SetProgramFolder(std::string_view path) {
    std::lock_guard lock(mutex_);
    programFolder_ = path;
    return true;
}

bool CWendraData::SetMultiRequestSize(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    multiRequestSize_ = size;
    // The flag follows the size: a size of 0 switches multi-request off, and any other size
    // switches it on.
    multiRequest_ = size != 0;
    return true;
}

bool CWendraData::GetMultiRequest(bool& multiRequest) const {
    std::lock_guard lock(mutex_);
    multiRequest = multiRequest_;
    return true;
}

bool CWendraData::GetMultiRequestSize(std::uint64_t& size) const {
    std::lock_guard lock(mutex_);
    size = multiRequestSize_;
    return true;
}

bool CWendraData::SetReceiveRateLimit(std::uint64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    receiveRateLimit_ = bytesPerSecond;
    return true;
}

bool CWendraData::GetReceiveRateLimit(std::uint64_t& bytesPerSecond) const {
    std::lock_guard lock(mutex_);
    bytesPerSecond = receiveRateLimit_;
    return true;
}

// ---- services ----

bool CWendraData::GetProfileServiceUrl(std::string& url) {
    return GetTextProperty(ConfigKeys::kGetMyProfileURL, url);
}

std::string CWendraData::JoinDownloadUrl(std::string_view base, std::string_view enforce,
                                         std::string_view additional) {
    if (!enforce.empty()) return std::string(enforce);
    std::string url(base);
    if (additional.empty()) return url;
    if (url.empty()) return std::string(additional);
    const bool baseSlash = url.back() == '/';
    const bool pathSlash = additional.front() == '/';
    if (baseSlash && pathSlash)
        url.append(additional.substr(1));
    else if (!baseSlash && !pathSlash)
        url.append("/").append(additional);
    else
        url.append(additional);
    return url;
}

bool CWendraData::SetDownloadUrl(std::string_view baseUrl) {
    std::string enforce;
    std::string additional;
    // Both properties are read before taking mutex_, as every provider call here is; a missing
    // property leaves its string empty.
    provider_.GetProperty(ConfigKeys::kDownloadURLEnforce, enforce);
    provider_.GetProperty(ConfigKeys::kDownloadURLAdditional, additional);
    std::string url = JoinDownloadUrl(baseUrl, enforce, additional);
    std::lock_guard lock(mutex_);
    downloadUrl_ = std::move(url);
    return true;
}

bool CWendraData::GetDownloadUrl(std::string& url) const {
    std::lock_guard lock(mutex_);
    url = downloadUrl_;
    return true;
}

bool CWendraData::GetConfiguredDownloadUrl(std::string& url) {
    return GetTextProperty(ConfigKeys::kDownloadURL, url);
}

bool CWendraData::GetPropertyWithProfile(std::string_view name, std::string& value) {
    std::string path;
    // The property with the profile suffix names a path into the loaded user profile; a nonempty
    // value found there wins over the configured property, and an empty or missing one falls back
    // to it.
    if (provider_.GetProperty(std::string(name) + std::string(ConfigKeys::kProfileSuffix), path) &&
        !path.empty()) {
        std::string fromProfile;
        if (profile_.GetValue(path, fromProfile) && !fromProfile.empty()) {
            value = std::move(fromProfile);
            return true;
        }
    }
    return provider_.GetProperty(name, value);
}

bool CWendraData::GetProgVersion(std::string& version) {
    // Cleared on failure, so ReplacePlaceholders inserts an empty version rather than stale text.
    if (GetPropertyWithProfile(ConfigKeys::kDownloadProgVersion, version)) return true;
    version.clear();
    return false;
}

bool CWendraData::GetProgEntity(std::string& entity) {
    {
        std::lock_guard lock(mutex_);
        // The first entity found is kept for the whole run. A failed lookup is not remembered, so
        // later calls try again; when two threads look up at once, only the first value stored
        // survives.
        if (programEntity_) {
            entity = *programEntity_;
            return true;
        }
    }
    std::string value;
    if (!GetPropertyWithProfile(ConfigKeys::kDownloadProgEntity, value)) return false;
    std::lock_guard lock(mutex_);
    if (!programEntity_) programEntity_ = std::move(value);  // the first value found stays for the run
    entity = *programEntity_;
    return true;
}

bool CWendraData::ReplacePlaceholders(std::string& text) {
    // Every occurrence of a placeholder is replaced even when its value could not be found, with
    // an empty value then; the result only tells whether all values were found.
    bool complete = true;
    if (text.find(ConfigKeys::kPlaceholderVersion) != std::string::npos) {
        std::string version;
        if (!GetProgVersion(version)) complete = false;
        ReplaceAll(text, ConfigKeys::kPlaceholderVersion, version);
    }
    if (text.find(ConfigKeys::kPlaceholderProgEntity) != std::string::npos) {
        std::string entity;
        if (!GetProgEntity(entity)) {
            complete = false;
            entity.clear();
        }
        ReplaceAll(text, ConfigKeys::kPlaceholderProgEntity, entity);
    }
    return complete;
}

bool CWendraData::GetEntity(std::string& entity) {
    std::string value;
    if (!GetPropertyWithProfile(ConfigKeys::kDownloadEntity, value)) {
        entity.clear();
        return false;
    }
    // The entity goes out with the placeholders replaced as far as possible; the controller's
    // update description request only refuses an empty entity.
    ReplacePlaceholders(value);  // a failed replacement leaves the entity as it is
    entity = std::move(value);
    return true;
}

bool CWendraData::GetBeta(bool& beta) {
    {
        std::lock_guard lock(mutex_);
        // The configured flag is read once; SetBeta overrides it at any time and wins over a
        // configuration read still in progress. A missing property counts as false.
        if (betaKnown_) {
            beta = beta_;
            return true;
        }
    }
    bool configured = false;
    GetBoolProperty(ConfigKeys::kDownloadBeta, configured);
    std::lock_guard lock(mutex_);
    if (!betaKnown_) {  // SetBeta may have come first meanwhile
        beta_ = configured;
        betaKnown_ = true;
    }
    beta = beta_;
    return true;
}

bool CWendraData::SetBeta(bool beta) {
    std::lock_guard lock(mutex_);
    beta_ = beta;
    betaKnown_ = true;
    return true;
}

bool CWendraData::GetHttpsReplace(bool& replace) {
    if (GetBoolProperty(ConfigKeys::kDownloadHttpsReplace, replace)) return true;
    replace = false;
    return false;
}

bool CWendraData::GetTicketAccessKey(std::string& key) const {
    // Only the configuration key under which the profile names the ticket service; the ticket
    // service's address itself is what SetTicketAccess stores, as the controller's
    // LoadDescriptions does.
    key = ConfigKeys::kTicketAccess;
    return true;
}

bool CWendraData::SetTicketAccess(std::string_view url) {
    std::lock_guard lock(mutex_);
    ticketAccess_ = url;
    return true;
}

bool CWendraData::GetTicketAccess(std::string& url) const {
    std::lock_guard lock(mutex_);
    url = ticketAccess_;
    return true;
}

bool CWendraData::GetDownloadAgent(std::string& agent) {
    return GetTextProperty(ConfigKeys::kDownloadAgent, agent);
}

bool CWendraData::GetLanguageCode(std::string& code) const {
    code = GetLanguage();
    return true;
}

bool CWendraData::GetCurrentLevel(std::string& level) const {
    level = kCurrentLevel;
    return true;
}

bool CWendraData::HasPasswordForgotten(bool& has) {
    std::string name;
    const bool found = provider_.GetProperty(ConfigKeys::kPasswordForgottenServiceName, name);
    // The result tells whether the property exists; `has` is true only when it also names a
    // service.
    has = found && !name.empty();
    return found;
}

bool CWendraData::GetPasswordForgottenAgent(std::string& agent) {
    return GetTextProperty(ConfigKeys::kPasswordForgottenAgent, agent);
}

bool CWendraData::GetPasswordForgottenServiceName(std::string& name) {
    return GetTextProperty(ConfigKeys::kPasswordForgottenServiceName, name);
}

bool CWendraData::SetPasswordForgottenUrl(std::string_view url) {
    std::lock_guard lock(mutex_);
    passwordForgottenUrl_ = url;
    return true;
}

bool CWendraData::GetPasswordForgottenUrl(std::string& url) const {
    std::lock_guard lock(mutex_);
    url = passwordForgottenUrl_;
    return true;
}

bool CWendraData::GetServiceName(std::string& name) {
    return GetTextProperty(ConfigKeys::kDownloadServiceName, name);
}

bool CWendraData::GetServiceNames(std::vector<std::string>& names) {
    // The current group's service name comes first, then the names of all groups in their order,
    // each once and without empty ones. The result reports only whether group values were found,
    // not whether `names` ends up nonempty.
    names.clear();
    std::string current;
    if (GetServiceName(current) && !current.empty()) names.push_back(current);
    std::vector<std::string> inGroups;
    const bool found = provider_.GetGroupValues(ConfigKeys::kDownloadServiceName, inGroups);
    for (std::string& name : inGroups) {
        // An empty name names no service.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return found;
}

bool CWendraData::GetEnvironment(std::string& environment) {
    return GetTextProperty(ConfigKeys::kEnvironment, environment);
}

bool CWendraData::GetCleanup(bool& cleanup) {
    if (GetBoolProperty(ConfigKeys::kDecompressCleanup, cleanup)) return true;
    cleanup = ConfigKeys::kDecompressCleanupDefault;
    return false;
}

bool CWendraData::GetRestartIfFinished(bool& restart) {
    // Returns the flag itself, so a missing property and a configured false look the same.
    restart = false;
    GetBoolProperty(ConfigKeys::kOptionRestartIfFinished, restart);
    return restart;
}

CUserProfile& CWendraData::GetProfile() {
    return profile_;
}

// ---- variants ----

const CWendraVariantData& CWendraData::CurrentVariantLocked(const std::string& group) const {
    // Callers hold mutex_. An unknown group falls back to the default variant, so a variant object
    // is always returned.
    const CWendraVariantData* variant = variants_.Find(group);
    return variant != nullptr ? *variant : defaultVariant_;
}

CWendraVariantData& CWendraData::GetCurrentVariantData() {
    // The group name is read before locking; the returned reference stays valid beyond the lock,
    // as the variant entries and defaultVariant_ are members of this object.
    const std::string group = provider_.GetGroupName();
    std::lock_guard lock(mutex_);
    CWendraVariantData* variant = variants_.Find(group);
    return variant != nullptr ? *variant : defaultVariant_;
}

CWendraVariantData* CWendraData::FindVariantData(std::string_view name) {
    std::lock_guard lock(mutex_);
    return variants_.Find(name);
}

bool CWendraData::SelectVariant(std::string_view name) {
    std::lock_guard lock(mutex_);
    // FindOrAdd creates the entry on first use, and switching the provider's group makes later
    // property reads, such as the service name, answer for this variant.
    variants_.SetCurrent(&variants_.FindOrAdd(name));
    provider_.SetGroupName(name);
    return true;
}

bool CWendraData::GetVariants(std::vector<std::string>& names) {
    {
        std::lock_guard lock(mutex_);
        // The variant list is read from the provider once; that first reading is returned from
        // then on.
        if (variantNamesRead_) {
            names = variantNames_;
            return true;
        }
    }
    std::vector<std::string> read;
    provider_.GetItems(ConfigKeys::kDownloadVariants, read);
    std::lock_guard lock(mutex_);
    if (!variantNamesRead_) {  // the first reading is final, even an empty one
        variantNames_ = std::move(read);
        variantNamesRead_ = true;
    }
    names = variantNames_;
    return true;
}

bool CWendraData::HasSeveralVariants() {
    std::vector<std::string> names;
    GetVariants(names);
    return names.size() > 1;
}

bool CWendraData::GetDefaultVariant(std::string& name) {
    return GetTextProperty(ConfigKeys::kDownloadVariantsDefault, name);
}

void CWendraData::RecomputeSelectedTotalLocked() {
    // Sums the offered sizes of selected variants whose descriptions are complete. Example: A
    // offers 100 bytes, B is incomplete, C is complete without an offer: the total is 100. The
    // total is recomputed only here, so the selection must be set after the descriptions are
    // loaded for them to count.
    std::uint64_t total = 0;
    for (const std::string& name : selectedVariants_) {
        const CWendraVariantData* variant = variants_.Find(name);
        if (variant == nullptr || !variant->GetUpdates().IsComplete()) continue;
        if (const CSecureUpdateDescription* offered = variant->GetUpdates().GetOffered())
            total += offered->size;
    }
    selectedTotal_ = total;
}

bool CWendraData::SetSelectedVariants(const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    selectedVariants_ = names;
    RecomputeSelectedTotalLocked();
    return true;
}

bool CWendraData::GetSelectedTotalSize(std::uint64_t& size) const {
    std::lock_guard lock(mutex_);
    size = selectedTotal_;
    return true;
}

void CWendraData::GetSelectedVariantsOrDefault(std::vector<std::string>& names) const {
    std::lock_guard lock(mutex_);
    names = selectedVariants_;
    // An empty selection is returned as one empty name, standing for the default variant as
    // GetSelectedVariantCount counts it.
    if (names.empty()) names.emplace_back();
}

int CWendraData::GetSelectedVariantCount() const {
    std::lock_guard lock(mutex_);
    if (selectedVariants_.empty()) return 1;  // the default variant
    // A selection too large for an int is reported as the largest int.
    return static_cast<int>(std::min<std::size_t>(selectedVariants_.size(), std::numeric_limits<int>::max()));
}

// ---- the update descriptions and the offered update ----

bool CWendraData::ParseUpdateDescription(const std::string& answer) {
    // Beta and the https replacement come from the provider, so they are read before mutex_ is
    // taken. The answer is parsed into the current group's variant, or into the default variant
    // when the group has none.
    bool beta = false;
    GetBeta(beta);
    bool httpsReplace = false;
    GetHttpsReplace(httpsReplace);
    // The answer holds the files' decryption keys: the log gets it without them.
    theNotificationHandler.Notify("ParseUpdateDescription> " + LoggableUpdateDescription(answer),
                                  LogLevel::Trace);

    const std::string group = provider_.GetGroupName();
    std::lock_guard lock(mutex_);
    CWendraVariantData* variant = variants_.Find(group);
    CWendraVariantData& target = variant != nullptr ? *variant : defaultVariant_;
    return ParseUpdateDescriptionAnswer(answer, beta, httpsReplace, target.GetUpdates());
}

const CSecureUpdateDescription* CWendraData::OfferedLocked() const {
    // Callers hold mutex_; the offered update is the current group's, as CurrentVariantLocked
    // resolves it.
    return CurrentVariantLocked(provider_.GetGroupName()).GetUpdates().GetOffered();
}

bool CWendraData::GetOfferedDescription(CSecureUpdateDescription& description) const {
    std::lock_guard lock(mutex_);
    const CSecureUpdateDescription* offered = OfferedLocked();
    if (offered == nullptr) return false;
    description = *offered;
    return true;
}

bool CWendraData::GetOfferedSize(std::uint64_t& size) const {
    std::lock_guard lock(mutex_);
    const CSecureUpdateDescription* offered = OfferedLocked();
    // Without an offered update the size is 0 and the result false, so a caller adding sizes may
    // ignore the result.
    size = offered != nullptr ? offered->size : 0;
    return offered != nullptr;
}

bool CWendraData::GetOfferedUri(std::string& uri) const {
    std::lock_guard lock(mutex_);
    const CSecureUpdateDescription* offered = OfferedLocked();
    if (offered == nullptr) {
        uri.clear();
        return false;
    }
    uri = offered->address;
    return true;
}

bool CWendraData::GetOfferedLevel(int& level) const {
    std::lock_guard lock(mutex_);
    const CSecureUpdateDescription* offered = OfferedLocked();
    // Without an offered update the level is 0; GetStepText uses this result to choose between its
    // two download texts.
    level = offered != nullptr ? offered->to : 0;
    return offered != nullptr;
}

bool CWendraData::IsPlainName(std::string_view name) {
    // The record of written files is the program's: a download under its name would replace it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && !CWrittenFiles::IsOwnName(name);
}

bool CWendraData::OfferedFilePathLocked(std::string& path) const {
    path.clear();
    const CSecureUpdateDescription* offered = OfferedLocked();
    // Without a folder a path would land in "/"; a name from the answer must stay inside it.
    if (offered == nullptr || downloadFolder_.empty() || !IsPlainName(offered->fileName)) return false;
    // Example: folder "/home/u/dl" and file "pack.zip" give "/home/u/dl/pack.zip", whether or not
    // the folder already ends in a separator.
    path = AddTrailingSeparator(downloadFolder_) + offered->fileName;
    return true;
}

bool CWendraData::GetOfferedFilePath(std::string& path) const {
    std::lock_guard lock(mutex_);
    return OfferedFilePathLocked(path);
}

bool CWendraData::GetOfferedTempPath(std::string& path) const {
    std::lock_guard lock(mutex_);
    if (!OfferedFilePathLocked(path)) return false;
    // The temp path is the offered file's path with kTempSuffix appended, so it fails in exactly
    // the same cases.
    path += kTempSuffix;
    return true;
}

bool CWendraData::GetInstallFolder(std::string& path) {
    path.clear();
    std::string name;
    bool useDefault = true;
    // A configured folder name is used after its placeholders are replaced; otherwise the offered
    // file's name without its extension is used, e.g. "pack.zip" in "/dl" gives "/dl/pack". A
    // fallback name that is not plain, such as from ".zip", fails instead.
    if (provider_.GetProperty(ConfigKeys::kDecompressFoldername, name)) {
        // A folder name that would not be a folder inside the download folder (empty, "..",
        // with a "/") falls back as a failed placeholder does: unpacking or cleaning up there
        // would touch the download folder itself or something outside it.
        useDefault = !ReplacePlaceholders(name) || !IsPlainName(name);
    }
    std::lock_guard lock(mutex_);
    if (useDefault) {
        const CSecureUpdateDescription* offered = OfferedLocked();
        if (offered == nullptr) return false;
        name = StripExtension(offered->fileName);
        if (!IsPlainName(name)) return false;
    }
    if (downloadFolder_.empty()) return false;
    path = AddTrailingSeparator(downloadFolder_) + name;
    return true;
}

bool CWendraData::GetSupersededFileNames(std::vector<std::string>& names) const {
    names.clear();
    std::vector<std::string> selected;
    // GetSelectedVariantsOrDefault takes mutex_ itself, so it runs before the lock here is taken.
    GetSelectedVariantsOrDefault(selected);
    std::lock_guard lock(mutex_);
    for (const std::string& variantName : selected) {
        const CWendraVariantData* variant = variants_.Find(variantName);
        if (variant == nullptr) continue;
        const CSecureUpdateDescriptionArray& updates = variant->GetUpdates();
        const CSecureUpdateDescription* offered = updates.GetOffered();
        for (std::size_t i = 0; i < updates.GetSize(); ++i) {
            const CSecureUpdateDescription& description = updates.GetAt(i);
            // A description is superseded when it is not the offered one, is online and has a
            // release other than an empty one or "beta"; the same file name may be listed once per
            // selected variant that offers it.
            if (&description == offered || !description.IsOnline()) continue;
            if (description.released.empty() || description.released == "beta") continue;
            // The controller deletes these names in the download folder: only plain names.
            if (!IsPlainName(description.fileName)) continue;
            names.push_back(description.fileName);
        }
    }
    return true;
}

bool CWendraData::GetRequiredSpace(std::uint64_t& bytes) const {
    std::lock_guard lock(mutex_);
    const CSecureUpdateDescription* offered = OfferedLocked();
    if (offered == nullptr) return false;
    // Example: 1,000,000 bytes with a factor of 2.5 need 2,500,000 bytes. A NaN or negative
    // product gives 0, and anything from 2^64 upward gives the largest 64-bit value.
    const double required = static_cast<double>(offered->size) * spaceFactor_;
    // Converting a double beyond the 64-bit range is undefined: clamp.
    if (!(required > 0.0))
        bytes = 0;
    else if (required >= 18446744073709551616.0)
        bytes = std::numeric_limits<std::uint64_t>::max();
    else
        bytes = static_cast<std::uint64_t>(required);
    return true;
}

// ---- progress ----

bool CWendraData::SetVariantDownloadedSize(std::string_view variant, std::uint64_t size) {
    std::lock_guard lock(mutex_);
    // The size replaces the variant's figure rather than adding to it, so the worker reports a
    // running total.
    if (auto it = downloaded_.find(variant); it != downloaded_.end())
        it->second = size;
    else
        downloaded_.emplace(variant, size);
    return true;
}

bool CWendraData::GetVariantDownloadedSize(std::uint64_t& size) const {
    // The figure of the current group; a variant that never reported gives 0.
    return GetVariantDownloadedSize(provider_.GetGroupName(), size);
}

bool CWendraData::GetVariantDownloadedSize(std::string_view variant, std::uint64_t& size) const {
    std::lock_guard lock(mutex_);
    auto it = downloaded_.find(variant);
    size = it != downloaded_.end() ? it->second : 0;
    return true;
}

void CWendraData::SetWorkingVariant(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Reselecting the same variant keeps its figures; only a change resets speed and remaining
    // time.
    if (workingVariant_ && *workingVariant_ == name) return;
    workingVariant_ = std::string(name);
    // The figures were the previous variant's: the next one has none until it measures its own.
    speed_.store(0);
    remainingSeconds_.store(0);
}

bool CWendraData::GetWorkingVariant(std::string& name) const {
    std::lock_guard lock(mutex_);
    // Before any variant was set the name is empty and the result false.
    name = workingVariant_.value_or(std::string());
    return workingVariant_.has_value();
}

bool CWendraData::GetSelectedDownloadedSize(std::uint64_t& size) const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    // Only variants in the explicit selection count; with an empty selection the total is 0, even
    // when the default variant has downloaded.
    for (const auto& [name, bytes] : downloaded_) {
        if (std::find(selectedVariants_.begin(), selectedVariants_.end(), name) != selectedVariants_.end())
            total += bytes;
    }
    size = total;
    return true;
}

bool CWendraData::SetRemainingSeconds(int seconds) {
    // The progress figures are stored as given, with no range check, and each is its own atomic: a
    // reader may see, for example, a remaining time and a speed written at different moments.
    remainingSeconds_.store(seconds);
    return true;
}

bool CWendraData::GetRemainingSeconds(int& seconds) const {
    seconds = remainingSeconds_.load();
    return true;
}

bool CWendraData::SetSpeed(int speed) {
    speed_.store(speed);
    return true;
}

bool CWendraData::GetSpeed(int& speed) const {
    speed = speed_.load();
    return true;
}

bool CWendraData::SetExtractPercent(int percent) {
    extractPercent_.store(percent);
    return true;
}

bool CWendraData::GetExtractPercent(int& percent) const {
    percent = extractPercent_.load();
    return true;
}

bool CWendraData::SetExtractTotal(std::uint64_t value) {
    // Total and completed figures are separate atomics, so a reader computing a share may combine
    // values from different moments and see completed above total.
    extractTotal_.store(value);
    return true;
}

bool CWendraData::GetExtractTotal(std::uint64_t& value) const {
    value = extractTotal_.load();
    return true;
}

bool CWendraData::SetExtractCompleted(std::uint64_t value) {
    extractCompleted_.store(value);
    return true;
}

bool CWendraData::GetExtractCompleted(std::uint64_t& value) const {
    value = extractCompleted_.load();
    return true;
}

bool CWendraData::SetExtractFileTotal(std::uint64_t value) {
    extractFileTotal_.store(value);
    return true;
}

bool CWendraData::GetExtractFileTotal(std::uint64_t& value) const {
    value = extractFileTotal_.load();
    return true;
}

bool CWendraData::SetExtractFileCount(std::uint64_t value) {
    extractFileCount_.store(value);
    return true;
}

bool CWendraData::GetExtractFileCount(std::uint64_t& value) const {
    value = extractFileCount_.load();
    return true;
}

}  // namespace wendra
