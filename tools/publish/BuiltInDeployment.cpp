/*
 * Reads the client configuration document compiled into the program as a resource and answers
 * questions about it. Load keeps the raw text and extracts the variant list and the
 * forgot-password service once. Describe parses the kept text again on each call to resolve a
 * variant's service and entity. ClientConfiguration returns a copy of the text with the base
 * address rewritten.
 */
#include "BuiltInDeployment.h"

#include <pugixml.hpp>

#include "util/ResourceTable.h"

namespace wendra::publish {
namespace {

constexpr std::string_view kResourceType = "XML";
constexpr std::string_view kResourceName = "demo-config";

// A property of the variant's group, else the global one; empty when neither exists.
std::string Property(const pugi::xml_document& document, std::string_view variant, const char* name) {
    // A matching group without the property falls through to later groups and then to the root.
    // With neither, pugixml's empty nodes yield an empty string.
    const pugi::xml_node root = document.child("root");
    for (const pugi::xml_node group : root.children("group")) {
        if (variant != group.attribute("name").value()) continue;
        const pugi::xml_node property = group.find_child_by_attribute("property", "name", name);
        if (property) return property.attribute("value").value();
    }
    return root.find_child_by_attribute("property", "name", name).attribute("value").value();
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so replaced text is not scanned again. Example:
    // "a%V%b" with %V% replaced by "2.0" becomes "a2.0b", and the next search starts at 4.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

bool BuiltInDeployment::Load(BuiltInDeployment& out, std::string& reason) {
    bool found = false;
    // `found`, not an empty span, tells whether the resource exists.
    const std::span<const std::uint8_t> bytes = ResourceTable::Find(kResourceType, kResourceName, found);
    if (!found) {
        reason = "the built-in configuration is missing from this program";
        return false;
    }
    BuiltInDeployment deployment;
    // The bytes are copied into text_, so the deployment owns them; Describe and
    // ClientConfiguration work from this copy.
    deployment.text_.assign(bytes.begin(), bytes.end());
    pugi::xml_document document;
    // A parse failure returns before `out` is touched.
    if (!document.load_buffer(deployment.text_.data(), deployment.text_.size())) {
        reason = "the built-in configuration is not readable";
        return false;
    }
    const pugi::xml_node root = document.child("root");
    // Without a Download.Variants property the empty node has no children, so the list stays empty
    // instead of failing.
    for (const pugi::xml_node item :
         root.find_child_by_attribute("property", "name", "Download.Variants").children("item"))
        deployment.variants_.emplace_back(item.attribute("value").value());
    // Only a root-level property is read here; group properties are not consulted.
    deployment.forgotPasswordService_ =
        root.find_child_by_attribute("property", "name", "PasswordForgotten.ServiceName")
            .attribute("value")
            .value();
    out = std::move(deployment);
    return true;
}

bool BuiltInDeployment::Describe(std::string_view variant, std::string& service, std::string& entity) const {
    pugi::xml_document document;
    // Parsing again keeps text_ as the only document state; Load has already parsed the same text.
    if (!document.load_buffer(text_.data(), text_.size())) return false;
    std::string name = Property(document, variant, "Download.Entity");
    // Placeholders are filled from the variant's own properties. For example,
    // "%PROGENTITY%-%VERSION%" with ProgEntity "a" and ProgVersion "1" gives "a-1".
    ReplaceAll(name, "%PROGENTITY%", Property(document, variant, "Download.ProgEntity"));
    ReplaceAll(name, "%VERSION%", Property(document, variant, "Download.ProgVersion"));
    const std::string serviceName = Property(document, variant, "Download.ServiceName");
    // The outputs are set only when both values are non-empty.
    if (name.empty() || serviceName.empty()) return false;
    service = serviceName;
    entity = name;
    return true;
}

std::string BuiltInDeployment::ClientConfiguration(std::string_view baseUrl) const {
    std::string text = text_;
    // The replacement works on a copy, so text_ keeps the built-in address and repeated calls with
    // different base URLs all work.
    ReplaceAll(text, kBuiltInBaseUrl, baseUrl);
    return text;
}

}  // namespace wendra::publish
