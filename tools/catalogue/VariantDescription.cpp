/*
 * Loads and saves one variant's update description through pugixml and renders single updates as
 * XML. Load builds a local description and moves it into `out` only when every update parses, so a
 * failed load leaves `out` as it was. Save rebuilds the document from the fields and computes the
 * for-entity level from the updates. Save and UpdateLine share WriteUpdate, so the file and the
 * printed line use the same attribute order.
 */
#include "catalogue/VariantDescription.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "catalogue/CatalogueXml.h"

namespace wendra::catalogue {
namespace {

constexpr const char* kRootName = "update-description";

// A level must be non-negative and fit in int; "-1" or "3000000000" give the same reason as a
// missing attribute.
bool ReadLevel(const pugi::xml_node& node, const char* name, int& value, std::string& reason) {
    long long parsed = 0;
    if (!ReadIntAttribute(node, name, parsed) || parsed < 0 || parsed > std::numeric_limits<int>::max()) {
        reason = std::string("an update has no valid \"") + name + "\" level";
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// This reads straight into the unsigned 64-bit field, so a missing attribute (empty value) and a
// minus sign are both refused.
bool ReadSize(const pugi::xml_node& node, std::uint64_t& value) {
    const char* text = node.attribute("size").value();
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
}

bool ReadUpdate(const pugi::xml_node& node, UpdateEntry& entry, std::string& reason) {
    if (!ReadLevel(node, "from", entry.from, reason) || !ReadLevel(node, "to", entry.to, reason))
        return false;
    // An empty status is refused but any other value is kept; only "online" triggers the further
    // checks.
    entry.status = node.attribute("status").value();
    if (entry.status.empty()) {
        reason = "an update has no status";
        return false;
    }
    // The release marker is read for every status, so an offline update can still carry one.
    entry.released = node.attribute("released").value();
    // Non-online updates need only their levels and status; their other fields stay empty and
    // their size stays 0.
    if (!entry.IsOnline()) return true;
    entry.uri = node.attribute("uri").value();
    entry.md5 = node.attribute("md5").value();
    entry.key = node.attribute("key").value();
    entry.provided = node.attribute("provided").value();
    entry.filename = node.attribute("filename").value();
    // One reason covers all six online attributes and names the levels, so the faulty element can
    // be found.
    if (entry.uri.empty() || entry.md5.empty() || entry.key.empty() || entry.provided.empty() ||
        entry.filename.empty() || !ReadSize(node, entry.size)) {
        reason = "the online update from " + std::to_string(entry.from) + " to " + std::to_string(entry.to) +
                 " lacks uri, size, md5, key, provided or filename";
        return false;
    }
    return true;
}

}  // namespace

// Example: an online update to 2 with a release date, an online update to 4 marked "beta" and an
// offline update to 3 give 2. An online update with an empty marker also counts as beta and is
// skipped.
int VariantDescription::Level() const {
    int level = 0;
    for (const UpdateEntry& entry : updates) {
        if (entry.IsOnline() && !entry.IsBeta()) level = std::max(level, entry.to);
    }
    return level;
}

bool VariantDescription::Load(const std::filesystem::path& path, VariantDescription& out,
                              std::string& reason) {
    pugi::xml_document document;
    if (!LoadXmlFile(path, document, reason)) return false;
    // A missing root or for-entity gives empty pugixml nodes whose attributes read as empty, so
    // such a file fails the name check below.
    const pugi::xml_node root = document.child(kRootName);
    const pugi::xml_node forEntity = root.child("for-entity");
    VariantDescription description;
    description.service = root.attribute("service").value();
    description.entity = forEntity.attribute("name").value();
    if (description.service.empty() || description.entity.empty()) {
        reason = path.string() + " names no service or no entity";
        return false;
    }
    // Updates are kept in document order, and the first bad one aborts the load.
    for (const pugi::xml_node update : forEntity.children("update")) {
        UpdateEntry entry;
        if (!ReadUpdate(update, entry, reason)) {
            // ReadUpdate's reason is prefixed with the file name.
            reason = path.string() + ": " + reason;
            return false;
        }
        description.updates.push_back(std::move(entry));
    }
    out = std::move(description);
    return true;
}

bool VariantDescription::Save(const std::filesystem::path& path, std::string& reason) const {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(kRootName);
    root.append_attribute("service") = service.c_str();
    pugi::xml_node forEntity = root.append_child("for-entity");
    forEntity.append_attribute("name") = entity.c_str();
    // The level is always recomputed here; Load never reads a stored level.
    forEntity.append_attribute("level") = Level();
    for (const UpdateEntry& entry : updates)
        WriteUpdate(forEntity.append_child("update"), entry, entry.uri);
    return SaveXmlFile(document, path, reason);
}

void VariantDescription::WriteUpdate(pugi::xml_node element, const UpdateEntry& entry,
                                     const std::string& uri) {
    element.append_attribute("from") = entry.from;
    element.append_attribute("to") = entry.to;
    element.append_attribute("status") = entry.status.c_str();
    // Attributes are appended in output order: the online details, then the release marker, then
    // the file name.
    if (entry.IsOnline()) {
        element.append_attribute("uri") = uri.c_str();
        element.append_attribute("size") = std::to_string(entry.size).c_str();
        element.append_attribute("md5") = entry.md5.c_str();
        element.append_attribute("key") = entry.key.c_str();
        element.append_attribute("provided") = entry.provided.c_str();
    }
    if (!entry.released.empty()) element.append_attribute("released") = entry.released.c_str();
    if (entry.IsOnline()) element.append_attribute("filename") = entry.filename.c_str();
}

// A throwaway document holds the element, and the one-line mode of XmlText prints it raw, without
// indentation.
std::string VariantDescription::UpdateLine(const UpdateEntry& entry) {
    pugi::xml_document document;
    WriteUpdate(document.append_child("update"), entry, entry.uri);
    return XmlText(document.first_child(), true);
}

}  // namespace wendra::catalogue
