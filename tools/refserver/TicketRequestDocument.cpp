#include "TicketRequestDocument.h"

#include <pugixml.hpp>

namespace wendra::refserver {
namespace {

std::string Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string();
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

}  // namespace

bool TicketRequestDocument::Parse(std::string_view text, TicketRequestDocument& out) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size())) return false;
    const pugi::xml_node root = document.child("ticket-request");
    if (!root) return false;
    TicketRequestDocument fields;
    fields.service = root.attribute("service").value();
    fields.date = root.attribute("date").value();
    fields.time = root.attribute("time").value();
    fields.tan = root.attribute("tan").value();
    const pugi::xml_node client = root.child("client");
    fields.country = client.attribute("country").value();
    fields.language = client.attribute("lang").value();
    const pugi::xml_node auth = client.child("auth");
    fields.hasAuth = static_cast<bool>(auth);
    fields.account = auth.attribute("account").value();
    fields.user = auth.attribute("user").value();
    fields.password = auth.attribute("password").value();
    const pugi::xml_node agent = root.child("agent");
    fields.agentName = agent.attribute("name").value();
    fields.agentVersion = agent.attribute("version").value();
    fields.level = agent.attribute("level").value();
    const pugi::xml_node signature = root.child("signature");
    if (!signature) return false;
    fields.signatureKeyId = signature.attribute("key").value();
    fields.signature = Trimmed(signature.text().get());
    out = std::move(fields);
    return true;
}

std::string TicketRequestDocument::SignedText() const {
    return service + date + time + tan + country + language + agentName + agentVersion + level;
}

}  // namespace wendra::refserver
