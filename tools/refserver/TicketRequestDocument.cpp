/*
 * Reads the fields of a deciphered ticket-request XML document with pugixml and builds the text
 * its signature covers. Missing elements and attributes read as empty strings, since pugixml's
 * null nodes and attributes give ""; only an unparsable text, a missing root or a missing
 * signature element fail. The fields go into a local copy that is moved into `out` only on
 * success.
 */
#include "TicketRequestDocument.h"

#include <pugixml.hpp>

#include "util/TextCompare.h"

namespace wendra::refserver {
bool TicketRequestDocument::Parse(std::string_view text, TicketRequestDocument& out) {
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size())) return false;
    const pugi::xml_node root = document.child("ticket-request");
    // The root must be a top-level element named "ticket-request".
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
    // hasAuth keeps an auth element with empty attributes apart from no auth element at all.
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
    // Whitespace around the signature is trimmed so that a pretty-printed document still matches.
    fields.signature = Trim(signature.text().get());
    out = std::move(fields);
    return true;
}

std::string TicketRequestDocument::SignedText() const {
    // The access data and the signature's key identifier are not part of the signed text.
    return service + date + time + tan + country + language + agentName + agentVersion + level;
}

}  // namespace wendra::refserver
