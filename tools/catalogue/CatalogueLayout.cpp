/*
 * Builds the paths of a catalogue folder from its root and creates its folders. DescriptionFile
 * and RelativeUri join names as given, so they rely on callers passing names that IsSafeName
 * accepts.
 */
#include "catalogue/CatalogueLayout.h"

#include <system_error>

namespace wendra::catalogue {

std::filesystem::path CatalogueLayout::DescriptionFile(std::string_view variant) const {
    return DescriptionsFolder() / (std::string(variant) + ".xml");
}

std::string CatalogueLayout::RelativeUri(std::string_view name) {
    return std::string(kFilesName) + "/" + std::string(name);
}

bool CatalogueLayout::CreateFolders(std::string& reason) const {
    // The root comes first, and the is_directory check also rejects a path that exists but is not
    // a folder.
    for (const std::filesystem::path& folder : {root_, DescriptionsFolder(), FilesFolder()}) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) {
            reason = "cannot create the folder " + folder.string();
            return false;
        }
    }
    return true;
}

bool CatalogueLayout::IsSafeName(std::string_view name) {
    // A leading '.' rules out "." and ".." as well. For example, "v1.2_a" passes, while "a/b"
    // fails on '/'.
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace wendra::catalogue
