/*
 * Reads and writes catalogue.xml through pugixml. Load takes the service elements and then the
 * account elements under the catalogue root and stops at the first invalid one. Save writes the
 * same shape back, so a saved file loads again. FindService and FindAccount search the vectors in
 * order and return pointers into them, which are valid only until those vectors change.
 */
#include "catalogue/CatalogueSettings.h"

#include <algorithm>
#include <pugixml.hpp>

#include "catalogue/CatalogueXml.h"

namespace wendra::catalogue {
namespace {

// Only ASCII A-Z is folded; every other byte must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const CatalogueService* CatalogueSettings::FindService(std::string_view name) const {
    for (const CatalogueService& service : services) {
        // Names are compared exactly, and with duplicate names the first one listed wins.
        if (service.name == name) return &service;
    }
    return nullptr;
}

const CatalogueAccount* CatalogueSettings::FindAccount(std::string_view id, std::string_view user,
                                                       std::string_view password) const {
    for (const CatalogueAccount& account : accounts) {
        // Company id and user match without regard to case, but the password must match exactly.
        // With duplicate accounts the first match is returned.
        if (EqualNoCase(account.id, id) && EqualNoCase(account.user, user) && account.password == password)
            return &account;
    }
    return nullptr;
}

bool CatalogueSettings::Load(const std::filesystem::path& path, CatalogueSettings& out, std::string& reason) {
    pugi::xml_document document;
    if (!LoadXmlFile(path, document, reason)) return false;
    const pugi::xml_node root = document.child("catalogue");
    if (!root) {
        reason = path.string() + " has no catalogue element";
        return false;
    }
    CatalogueSettings settings;
    for (const pugi::xml_node node : root.children("service")) {
        CatalogueService service;
        // A missing attribute reads as "", so it fails the emptiness check below just as an empty
        // one does.
        service.name = node.attribute("name").value();
        const std::optional<ServiceKind> kind = ParseServiceKind(node.attribute("kind").value());
        if (service.name.empty() || !kind) {
            reason = path.string() +
                     ": a service needs a name and a kind (ticket, update-description, forgot-password)";
            return false;
        }
        service.kind = *kind;
        settings.services.push_back(std::move(service));
    }
    for (const pugi::xml_node node : root.children("account")) {
        CatalogueAccount account;
        account.id = node.attribute("id").value();
        account.user = node.attribute("user").value();
        account.password = node.attribute("password").value();
        if (account.id.empty() || account.user.empty() || account.password.empty()) {
            reason = path.string() + ": an account needs an id, a user and a password";
            return false;
        }
        // Allowed services are kept as written and are not checked against the service list.
        for (const pugi::xml_node allow : node.children("allow"))
            account.services.emplace_back(allow.attribute("service").value());
        settings.accounts.push_back(std::move(account));
    }
    // Assigned only here, so a failed load leaves out unchanged.
    out = std::move(settings);
    return true;
}

bool CatalogueSettings::Save(const std::filesystem::path& path, std::string& reason) const {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("catalogue");
    for (const CatalogueService& service : services) {
        pugi::xml_node node = root.append_child("service");
        node.append_attribute("name") = service.name.c_str();
        // The temporary string lives until the end of the full expression, so its c_str() stays
        // valid for the assignment.
        node.append_attribute("kind") = std::string(ServiceKindName(service.kind)).c_str();
    }
    for (const CatalogueAccount& account : accounts) {
        pugi::xml_node node = root.append_child("account");
        node.append_attribute("id") = account.id.c_str();
        node.append_attribute("user") = account.user.c_str();
        node.append_attribute("password") = account.password.c_str();
        for (const std::string& service : account.services)
            node.append_child("allow").append_attribute("service") = service.c_str();
    }
    return SaveXmlFile(document, path, reason);
}

}  // namespace wendra::catalogue
