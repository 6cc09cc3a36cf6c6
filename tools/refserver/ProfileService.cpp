/*
 * Answers a get-my-profile request. It parses the XML body, checks the access data against the
 * catalogue settings, and lists each requested service the caller may use, with a URL built from
 * the request's base address. A request is either fully anonymous or carries account, user and
 * password together. Refusals are XML documents with status "error" sent with HTTP 200; only
 * unreadable settings give 500.
 */
#include "ProfileService.h"

#include <algorithm>
#include <pugixml.hpp>
#include <vector>

#include "ServiceEndpoints.h"
#include "catalogue/CatalogueXml.h"

namespace wendra::refserver {
namespace {

constexpr const char* kXmlContentType = "text/xml; charset=UTF-8";

std::string Document(const pugi::xml_document& document) {
    // Serialises the root element behind an explicit XML declaration.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + catalogue::XmlText(document.first_child(), false);
}

ServiceAnswer Refusal(int id, const char* message) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("get-my-profile-response");
    root.append_attribute("status") = "error";
    pugi::xml_node error = root.append_child("error");
    error.append_attribute("id") = id;
    error.append_attribute("message") = message;
    return {200, Document(document), kXmlContentType, "refused: error " + std::to_string(id) + " " + message};
}

}  // namespace

ServiceAnswer ProfileService::Handle(std::string_view body, const std::string& baseUrl) const {
    pugi::xml_document request;
    const pugi::xml_node root = request.load_buffer(body.data(), body.size())
                                    ? request.child("get-my-profile-request")
                                    : pugi::xml_node();
    // Malformed XML and a document with another root element both end here.
    if (!root) return Refusal(kErrorNotReadable, "request not readable");

    const std::string account = root.attribute("account").value();
    const std::string user = root.attribute("user").value();
    const std::string password = root.attribute("password").value();
    // All three empty means anonymous. One or two present is refused as incomplete, so an empty
    // password never reaches the account check.
    const bool anonymous = account.empty() && user.empty() && password.empty();
    if (!anonymous && (account.empty() || user.empty() || password.empty()))
        return Refusal(kErrorIncomplete, "incomplete access data");

    catalogue::CatalogueSettings settings;
    std::string reason;
    if (!catalogue_.Settings(settings, reason))
        return {500, "catalogue not available\n", "text/plain", reason};
    const catalogue::CatalogueAccount* holder = nullptr;
    if (!anonymous) {
        holder = settings.FindAccount(account, user, password);
        if (holder == nullptr) return Refusal(kErrorUnknownAccount, "unknown account or wrong password");
    }

    pugi::xml_document answer;
    pugi::xml_node response = answer.append_child("get-my-profile-response");
    response.append_attribute("status") = "ok";
    pugi::xml_node authorization = response.append_child("authorization");
    std::vector<std::string> listed;
    // The answer follows the request's order. Unknown names are skipped, and so are repeats, so a
    // service asked for twice is listed once.
    for (const pugi::xml_node wanted : root.children("service")) {
        const std::string name = wanted.attribute("name").value();
        const catalogue::CatalogueService* service = settings.FindService(name);
        if (service == nullptr || std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        // holder is set whenever anonymous is false, so it is only dereferenced for a checked
        // account. Anonymous callers get every known service except the update-description kind.
        const bool allowed =
            anonymous ? service->kind != catalogue::ServiceKind::kUpdateDescription : holder->Allows(name);
        if (!allowed) continue;
        pugi::xml_node element = authorization.append_child("service");
        element.append_attribute("name") = name.c_str();
        element.append_attribute("available") = "true";
        pugi::xml_node value = element.append_child("value");
        value.append_attribute("key") = "url";
        value.text() = ServiceUrl(baseUrl, service->kind).c_str();
        listed.push_back(name);
    }
    // The note goes to the log and names the account and user but never the password.
    std::string note = anonymous ? "anonymous" : "account " + holder->id + "/" + holder->user;
    note += ", " + std::to_string(listed.size()) + " services";
    return {200, Document(answer), kXmlContentType, note};
}

}  // namespace wendra::refserver
