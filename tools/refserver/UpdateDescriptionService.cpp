/*
 * Answers an update-description query. It checks that the ticket is bound to the requested
 * service, splits an optional level off the entity, and looks the entity up in the catalogue. It
 * then writes an XML document listing the chosen updates with absolute addresses. Each failure
 * returns a status, a plain-text body and a log note.
 */
#include "UpdateDescriptionService.h"

#include <charconv>
#include <pugixml.hpp>

#include "BaseUrl.h"
#include "catalogue/CatalogueXml.h"
#include "catalogue/LocalDate.h"

namespace wendra::refserver {
namespace {

// Only these two prefixes count; any other address is joined to the base URL.
bool IsAbsolute(const std::string& uri) {
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

}  // namespace

ServiceAnswer UpdateDescriptionService::Handle(const Query& query, const std::string& baseUrl) const {
    if (query.service.empty() || query.ticket.empty() || query.entity.empty())
        return {400, "service, ticket and entity are required\n", "text/plain", "fields missing"};
    const std::optional<std::string> bound = tickets_.ServiceOf(query.ticket);
    if (!bound || *bound != query.service)
        return {403, "the ticket is not valid for this service\n", "text/plain", "ticket refused"};

    std::string entity = query.entity;
    int level = 0;
    // rfind takes the last semicolon, so "a;b;2" gives entity "a;b" and level 2; without a
    // semicolon the whole text is the entity and the level stays 0.
    const std::size_t semicolon = entity.rfind(';');
    if (semicolon != std::string::npos) {
        const std::string_view levelText = std::string_view(entity).substr(semicolon + 1);
        const auto [ptr, ec] = std::from_chars(levelText.data(), levelText.data() + levelText.size(), level);
        // An empty, non-numeric, partly numeric or negative level, such as "x;" or "x;2a", is
        // refused.
        if (levelText.empty() || ec != std::errc() || ptr != levelText.data() + levelText.size() || level < 0)
            return {400, "entity must be NAME;LEVEL\n", "text/plain", "bad entity"};
        entity.resize(semicolon);
    }

    catalogue::VariantDescription description;
    std::string reason;
    switch (catalogue_.FindDescription(query.service, entity, description, reason)) {
        case Catalogue::Lookup::kFound:
            break;
        case Catalogue::Lookup::kNotFound:
            return {404, "no such entity\n", "text/plain", "unknown entity " + entity};
        case Catalogue::Lookup::kUnreadable:
            // The catalogue's own reason becomes the log note, while the client sees only a
            // generic text.
            return {500, "catalogue not available\n", "text/plain", reason};
    }

    pugi::xml_document document;
    pugi::xml_node root = document.append_child("update-description");
    root.append_attribute("service") = description.service.c_str();
    root.append_attribute("date") = catalogue::LocalDateToday().c_str();
    pugi::xml_node forEntity = root.append_child("for-entity");
    forEntity.append_attribute("name") = description.entity.c_str();
    forEntity.append_attribute("level") = description.Level();
    int listed = 0;
    for (const catalogue::UpdateEntry& entry : description.updates) {
        // Without all, only updates whose from equals the client's level are listed; with all, the
        // level parsed above plays no part.
        if (!query.all && entry.from != level) continue;
        if (entry.IsBeta() && !query.beta) continue;
        const std::string uri = IsAbsolute(entry.uri) ? entry.uri : JoinUrl(baseUrl, entry.uri);
        catalogue::VariantDescription::WriteUpdate(forEntity.append_child("update"), entry, uri);
        ++listed;
    }
    // The log note counts the updates written, for example "x: 3 updates".
    return {200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + catalogue::XmlText(root, false),
            "text/xml; charset=UTF-8", entity + ": " + std::to_string(listed) + " updates"};
}

}  // namespace wendra::refserver
