/*
 * Reads the catalogue from disk on each call: settings are loaded anew, a description is found by
 * scanning the XML files of the descriptions folder, and served files are opened by name below the
 * files folder. Nothing is kept between calls, so each request sees the folder as it stands at
 * that moment.
 */
#include "Catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

namespace wendra::refserver {

bool Catalogue::Settings(catalogue::CatalogueSettings& out, std::string& reason) const {
    return catalogue::CatalogueSettings::Load(layout_.SettingsFile(), out, reason);
}

Catalogue::Lookup Catalogue::FindDescription(std::string_view service, std::string_view entity,
                                             catalogue::VariantDescription& out, std::string& reason) const {
    std::error_code ec;
    std::filesystem::directory_iterator it(layout_.DescriptionsFolder(), ec);
    if (ec) {
        reason = "cannot list " + layout_.DescriptionsFolder().string();
        return Lookup::kUnreadable;
    }
    // A file that fails to load does not stop the scan, since a later file may still match. It
    // only turns a miss into kUnreadable, and the reason of the last such file is kept.
    bool unreadable = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        // Skips files other than .xml and hidden files whose name starts with a dot.
        if (path.extension() != ".xml" || path.filename().string().front() == '.') continue;
        catalogue::VariantDescription description;
        std::string why;
        if (!catalogue::VariantDescription::Load(path, description, why)) {
            unreadable = true;
            reason = why;
            continue;
        }
        if (description.service == service && description.entity == entity) {
            out = std::move(description);
            return Lookup::kFound;
        }
    }
    // An error while advancing the listing is reported as unreadable rather than as not found.
    if (ec) {
        reason = "cannot list " + layout_.DescriptionsFolder().string();
        return Lookup::kUnreadable;
    }
    return unreadable ? Lookup::kUnreadable : Lookup::kNotFound;
}

UniqueFd Catalogue::OpenFile(std::string_view name, std::uint64_t& size) const {
    // Names the layout does not accept are refused before any path is built.
    if (!catalogue::CatalogueLayout::IsSafeName(name)) return UniqueFd();
    // O_NOFOLLOW refuses a symbolic link as the last path part, and the fstat check below refuses
    // anything but a regular file. The size is taken from the same open descriptor.
    UniqueFd fd(::open(layout_.FileOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

}  // namespace wendra::refserver
