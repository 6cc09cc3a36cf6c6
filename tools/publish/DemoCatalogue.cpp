/*
 * Builds a complete demo catalogue in a new or empty folder from the built-in deployment. Make
 * checks the folder and calls MakeInto. MakeInto writes the settings file and packages generated
 * content for every variant at levels 1, 2 and 4 (beta), with an offline entry to level 3. It ends
 * by storing the packed client configuration. When any step fails, Make clears what was written.
 * Content trees and archives are made in a temporary work folder that is removed when MakeInto
 * returns.
 */
#include "DemoCatalogue.h"

#include <cstdlib>
#include <span>
#include <system_error>
#include <vector>

#include "ArchiveMaker.h"
#include "BuiltInDeployment.h"
#include "ConfigPacker.h"
#include "DemoContent.h"
#include "UpdatePackager.h"
#include "catalogue/CatalogueLayout.h"
#include "catalogue/CatalogueSettings.h"
#include "util/FileBytes.h"

namespace wendra::publish {
namespace {

using catalogue::CatalogueLayout;
using catalogue::ServiceKind;

// The folder where content trees and archives are made; removed with everything in it.
class WorkFolder {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder. On failure path_ stays empty,
    // and callers must check for that.
    WorkFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wendra-demo-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // The error_code overload reports failures through ec instead of throwing from the destructor.
    ~WorkFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that only one object removes the folder.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A missing path or an existing empty folder is accepted; a file or a folder with contents is
// refused.
bool CheckEmpty(const std::filesystem::path& folder, std::string& reason) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return true;
    if (std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec)) return true;
    reason = folder.string() + " exists and is not an empty folder";
    return false;
}

// The ticket service comes first. Next comes one update-description service per distinct service
// name among the variants; FindService skips repeats, and variants that Describe cannot resolve
// are left out. Last comes the forgot-password service when one is named. The demo account is
// allowed every service added.
catalogue::CatalogueSettings Settings(const BuiltInDeployment& deployment) {
    catalogue::CatalogueSettings settings;
    settings.services.push_back({std::string(BuiltInDeployment::kTicketServiceName), ServiceKind::kTicket});
    for (const std::string& variant : deployment.Variants()) {
        std::string service;
        std::string entity;
        if (deployment.Describe(variant, service, entity) && settings.FindService(service) == nullptr)
            settings.services.push_back({service, ServiceKind::kUpdateDescription});
    }
    if (!deployment.ForgotPasswordService().empty())
        settings.services.push_back({deployment.ForgotPasswordService(), ServiceKind::kForgotPassword});
    catalogue::CatalogueAccount account{
        DemoCatalogue::kAccount, DemoCatalogue::kUser, DemoCatalogue::kPassword, {}};
    for (const catalogue::CatalogueService& service : settings.services)
        account.services.push_back(service.name);
    settings.accounts.push_back(std::move(account));
    return settings;
}

bool PackageLevel(const std::filesystem::path& catalogue, const std::filesystem::path& work,
                  const std::string& variant, int level, bool beta, const std::string& filesUrl,
                  std::FILE* progress, std::string& reason) {
    // Example: variant "orva" at level 2 uses work/orva-2 for the tree and work/orva-2.7z for the
    // archive.
    const std::filesystem::path tree = work / (variant + "-" + std::to_string(level));
    const std::filesystem::path archive = work / (variant + "-" + std::to_string(level) + ".7z");
    if (!DemoContent::Write(tree, variant, level, reason) || !ArchiveMaker::Make7z(tree, archive, reason))
        return false;
    UpdatePackager::Request request;
    request.catalogue = catalogue;
    request.variant = variant;
    // Every packaged update starts at level 0, so each one is a full update to its level.
    request.from = 0;
    request.to = level;
    request.beta = beta;
    request.archive = archive;
    request.filesBaseUrl = filesUrl;
    catalogue::UpdateEntry added;
    if (!UpdatePackager::Package(request, added, reason)) return false;
    // `progress` may be null to stay silent.
    if (progress != nullptr)
        std::fprintf(progress, "  %s: level %d%s, %llu bytes\n", variant.c_str(), level,
                     beta ? " (beta)" : "", static_cast<unsigned long long>(added.size));
    return true;
}

// Empties a folder that was new or empty before a failed run, so no half catalogue is left.
void Clear(const std::filesystem::path& folder, bool existed) {
    // A folder that did not exist is removed entirely; one that existed is kept but loses its
    // entries. Entries are collected before removal, so the directory is not changed while it is
    // being iterated.
    std::error_code ec;
    if (!existed) {
        std::filesystem::remove_all(folder, ec);
        return;
    }
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        entries.push_back(entry.path());
    for (const std::filesystem::path& entry : entries)
        std::filesystem::remove_all(entry, ec);
}

bool MakeInto(const std::filesystem::path& folder, const std::string& baseUrl, const std::string& filesUrl,
              std::FILE* progress, std::string& reason);

}  // namespace

bool DemoCatalogue::Make(const std::filesystem::path& folder, const std::string& baseUrl, std::FILE* progress,
                         std::string& reason, const std::string& filesUrl) {
    // CheckEmpty runs first, so the folder holds nothing but what this run adds when Clear later
    // empties it.
    if (!CheckEmpty(folder, reason)) return false;
    std::error_code ec;
    // `existed` decides whether Clear keeps the folder itself.
    const bool existed = std::filesystem::exists(folder, ec);
    if (MakeInto(folder, baseUrl, filesUrl, progress, reason)) return true;
    Clear(folder, existed);
    return false;
}

namespace {

bool MakeInto(const std::filesystem::path& folder, const std::string& baseUrl, const std::string& filesUrl,
              std::FILE* progress, std::string& reason) {
    BuiltInDeployment deployment;
    if (!BuiltInDeployment::Load(deployment, reason)) return false;
    const CatalogueLayout layout(folder);
    // Folders and settings are created before the work folder, so a failure here returns with no
    // temporary folder made.
    if (!layout.CreateFolders(reason) || !Settings(deployment).Save(layout.SettingsFile(), reason))
        return false;
    // The work folder lives until MakeInto returns, on success or failure, and its removal takes
    // every tree and archive with it.
    const WorkFolder work;
    if (work.Path().empty()) {
        reason = "cannot make a temporary folder";
        return false;
    }
    for (const std::string& variant : deployment.Variants()) {
        // Per variant the order is released levels 1 and 2, then the offline entry to 3, then
        // level 4 as a beta.
        if (!PackageLevel(folder, work.Path(), variant, 1, false, filesUrl, progress, reason) ||
            !PackageLevel(folder, work.Path(), variant, 2, false, filesUrl, progress, reason))
            return false;
        UpdatePackager::Request offline;
        offline.catalogue = folder;
        offline.variant = variant;
        offline.from = 0;
        offline.to = 3;
        catalogue::UpdateEntry added;
        if (!UpdatePackager::AddOffline(offline, added, reason) ||
            !PackageLevel(folder, work.Path(), variant, 4, true, filesUrl, progress, reason))
            return false;
    }
    // The client configuration points at baseUrl instead of the built-in address, and it is packed
    // like any other configuration before being written.
    const std::string document = deployment.ClientConfiguration(baseUrl);
    std::vector<std::uint8_t> blob;
    if (!ConfigPacker::Pack(std::vector<std::uint8_t>(document.begin(), document.end()), blob, reason))
        return false;
    // This file is written last, so it exists only after a run in which every variant was
    // packaged.
    if (WriteFileAtomically(layout.ClientConfigFile(), blob) != WriteFileResult::kOk) {
        reason = "cannot write " + layout.ClientConfigFile().string();
        return false;
    }
    return true;
}

}  // namespace
}  // namespace wendra::publish
