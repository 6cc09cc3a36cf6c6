/*
 * Adds online or offline updates to a variant's description, under an exclusive lock on the
 * catalogue's descriptions folder. Both entry points check the levels, create the catalogue
 * folders, take the lock, and load or start the description through OpenDescription; they then
 * append one entry and save. Package also draws a key, vector and name tag, hashes the plain
 * archive, and has FileEncrypter write the encrypted copy into files/ before the save; a failed
 * save deletes that copy. The lock is held until the function returns, covering the whole load,
 * modify and save step.
 */
#include "UpdatePackager.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "BuiltInDeployment.h"
#include "FileEncrypter.h"
#include "catalogue/CatalogueLayout.h"
#include "catalogue/LocalDate.h"
#include "catalogue/SecureRandom.h"
#include "catalogue/VariantDescription.h"
#include "util/HexCoding.h"
#include "util/MD5Digest.h"
#include "util/UniqueFd.h"

namespace wendra::publish {
namespace {

using catalogue::CatalogueLayout;
using catalogue::UpdateEntry;
using catalogue::VariantDescription;

// Serialises writers of one catalogue's descriptions (two packagers at once would lose an update):
// an exclusive lock on the descriptions folder, released when the object goes.
class DescriptionsLock {
public:
    // If the folder cannot be opened or locked, Locked is false and callers give up. flock waits
    // while another process holds the lock.
    explicit DescriptionsLock(const CatalogueLayout& layout)
        : fd_(::open(layout.DescriptionsFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        locked_ = fd_.Valid() && ::flock(fd_.Get(), LOCK_EX) == 0;
    }
    bool Locked() const { return locked_; }

private:
    UniqueFd fd_;
    bool locked_ = false;
};

// Equal levels are refused too: from 2 to 2 fails, as does any negative from.
bool CheckLevels(const UpdatePackager::Request& request, std::string& reason) {
    if (!CatalogueLayout::IsSafeName(request.variant)) {
        reason = "the variant name '" + request.variant + "' is not usable (letters, digits, '.', '_', '-')";
        return false;
    }
    if (request.from < 0 || request.to <= request.from) {
        reason = "the levels must satisfy 0 <= from < to";
        return false;
    }
    return true;
}

// The variant's description, or a fresh one for a variant that has none yet.
bool OpenDescription(const UpdatePackager::Request& request, const CatalogueLayout& layout,
                     VariantDescription& description, std::string& reason) {
    // An existing description keeps its service and entity. A request naming different ones is
    // refused rather than changing them, while empty request fields are accepted.
    const std::filesystem::path path = layout.DescriptionFile(request.variant);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        if (!VariantDescription::Load(path, description, reason)) return false;
        if ((!request.service.empty() && request.service != description.service) ||
            (!request.entity.empty() && request.entity != description.entity)) {
            reason = "the variant " + request.variant + " already describes service " + description.service +
                     " and entity " + description.entity;
            return false;
        }
    } else {
        // A new variant takes the request's service and entity and fills only the empty ones from
        // the built-in configuration. A failure to load that configuration falls through to the
        // error below, whose message replaces the load's reason.
        description.service = request.service;
        description.entity = request.entity;
        BuiltInDeployment deployment;
        std::string service;
        std::string entity;
        if ((description.service.empty() || description.entity.empty()) &&
            BuiltInDeployment::Load(deployment, reason) &&
            deployment.Describe(request.variant, service, entity)) {
            if (description.service.empty()) description.service = service;
            if (description.entity.empty()) description.entity = entity;
        }
        if (description.service.empty() || description.entity.empty()) {
            reason = "the variant " + request.variant +
                     " is new and not in the built-in configuration: give --service and --entity";
            return false;
        }
    }
    // An existing from/to pair is refused whether it is online or offline, so each pair appears at
    // most once in a description.
    for (const UpdateEntry& entry : description.updates) {
        if (entry.from == request.from && entry.to == request.to) {
            reason = "the description of " + request.variant + " already holds an update from " +
                     std::to_string(request.from) + " to " + std::to_string(request.to);
            return false;
        }
    }
    return true;
}

// A file name stem from the entity: characters a web server and a file system take as they are.
std::string Stem(const std::string& entity) {
    // Any other character becomes '_', so "Front Axle/2" gives "Front_Axle_2". A leading 'u' keeps
    // the stem from being empty or starting with '.', and the result is cut to 120 characters.
    std::string stem;
    for (const char c : entity) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        stem += ok ? c : '_';
    }
    if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), 'u');
    return stem.substr(0, 120);
}

std::string JoinUrl(std::string base, const std::string& name) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/" + name;
}

}  // namespace

bool UpdatePackager::Package(const Request& request, UpdateEntry& added, std::string& reason) {
    if (!CheckLevels(request, reason)) return false;
    std::error_code ec;
    // Checked before any folder is made, so a missing archive leaves the catalogue untouched.
    if (!std::filesystem::is_regular_file(request.archive, ec)) {
        reason = "no archive at " + request.archive.string();
        return false;
    }
    const CatalogueLayout layout(request.catalogue);
    if (!layout.CreateFolders(reason)) return false;
    const DescriptionsLock lock(layout);
    VariantDescription description;
    // The description is read only once the lock is held, so two packagers cannot both append to
    // the same old copy.
    if (!lock.Locked()) {
        reason = "cannot lock " + layout.DescriptionsFolder().string();
        return false;
    }
    if (!OpenDescription(request, layout, description, reason)) return false;

    // Key, vector and tag are fresh for each call. The key goes into the description as hex, while
    // the vector travels only as the first bytes of the encrypted file.
    std::array<std::uint8_t, kKeyLength> key{};
    CBlowfish::Vector vector{};
    std::array<std::uint8_t, 4> tag{};
    if (!catalogue::FillSecureRandom(key) || !catalogue::FillSecureRandom(vector) ||
        !catalogue::FillSecureRandom(tag)) {
        reason = "no random source";
        return false;
    }
    // The random tag keeps names unique when the same levels are packaged again after a removal.
    const std::string base = Stem(description.entity) + "-" + std::to_string(request.from) + "-" +
                             std::to_string(request.to) + "-" + ToHexLower(tag);
    const std::string storedName = base + ".bin";
    const std::filesystem::path stored = layout.FileOf(storedName);
    // A name clash is refused rather than overwriting a file that another entry may point to.
    if (std::filesystem::exists(stored, ec)) {
        reason = stored.string() + " exists already";
        return false;
    }

    UpdateEntry entry;
    entry.from = request.from;
    entry.to = request.to;
    entry.status = UpdateEntry::kOnline;
    // Without a files URL the address stays relative to the catalogue; with one it is absolute
    // under that URL.
    entry.uri = request.filesBaseUrl.empty() ? CatalogueLayout::RelativeUri(storedName)
                                             : JoinUrl(request.filesBaseUrl, storedName);
    entry.key = ToHexUpper(key);
    entry.provided = catalogue::LocalDateToday();
    // A beta update is marked as beta; any other update is released on the day it is provided.
    entry.released = request.beta ? UpdateEntry::kBeta : entry.provided;
    entry.filename = base + ".7z";
    // The digest is of the plain archive, not of the encrypted file. An empty result means the
    // archive could not be read.
    entry.md5 = MD5Digest().DigestFile(request.archive, nullptr);
    if (entry.md5.empty()) {
        reason = "cannot read " + request.archive.string();
        return false;
    }
    // entry.size receives the encrypted file's size, vector and padding included.
    if (!FileEncrypter::Encrypt(request.archive, stored, key, vector, entry.size, reason)) return false;

    description.updates.push_back(entry);
    // The new entry is saved together with all earlier ones. If saving fails, the encrypted file
    // is deleted so no unlisted file remains.
    if (!description.Save(layout.DescriptionFile(request.variant), reason)) {
        std::filesystem::remove(stored, ec);
        return false;
    }
    added = entry;
    return true;
}

// Sets only the levels and the offline status. No archive is read, and key, address, digest and
// dates keep UpdateEntry's defaults. Levels and duplicate pairs are still checked.
bool UpdatePackager::AddOffline(const Request& request, UpdateEntry& added, std::string& reason) {
    if (!CheckLevels(request, reason)) return false;
    const CatalogueLayout layout(request.catalogue);
    if (!layout.CreateFolders(reason)) return false;
    const DescriptionsLock lock(layout);
    VariantDescription description;
    if (!lock.Locked()) {
        reason = "cannot lock " + layout.DescriptionsFolder().string();
        return false;
    }
    if (!OpenDescription(request, layout, description, reason)) return false;
    UpdateEntry entry;
    entry.from = request.from;
    entry.to = request.to;
    entry.status = UpdateEntry::kOffline;
    description.updates.push_back(entry);
    if (!description.Save(layout.DescriptionFile(request.variant), reason)) return false;
    added = entry;
    return true;
}

}  // namespace wendra::publish
