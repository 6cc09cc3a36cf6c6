/*
 * Builds a profile request as XML, posts it and turns the answer into the account's profile, which
 * later lookups query by XPath. A caller fills a document with BuildRequest and any number of
 * AddService calls, then Send serializes and posts it, and ParseAnswer checks the answer's status
 * and loads it into a target only on "ok". LoadDocument then makes accepted text the profile. Send
 * and ParseAnswer each start by resetting the shared outcome, so afterwards it describes only that
 * call.
 */
#include "services/UserProfile.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "config/XPathLiteral.h"
#include "services/TicketFunc.h"
#include "util/TextCompare.h"

namespace wendra {
namespace {

// A decimal number at the start of the text (after blanks); 0 when there is none or it does
// not fit.
int LeadingDecimal(std::string_view text) {
    // Leading blanks are skipped and anything after the digits is ignored, so " 42abc" gives 42.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.remove_prefix(1);
    // std::from_chars takes no plus sign, so it is dropped here: "+7" gives 7, while "-7" still
    // parses as -7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    static_cast<void>(end);
    return error == std::errc() ? value : 0;
}

std::string ServiceQuery(std::string_view serviceName) {
    return "authorization/service[@name=" + XPathLiteral(serviceName) + "]";
}

}  // namespace

CUserProfile::~CUserProfile() = default;

bool CUserProfile::BuildRequest(CXMLDOM& document, std::string_view account, std::string_view user,
                                std::string_view password, std::string_view application,
                                std::string_view applicationVersion) {
    if (!document.Create("UTF-8", kRequestRoot, "1.0")) return false;
    const CXMLNode root = document.GetRoot();
    if (!root) return false;
    // Attributes go on in this order, ahead of version and xmlns; the first failed add ends the
    // call with false and leaves the document partly built.
    const std::pair<std::string_view, std::string_view> optional[] = {
        {"application", application}, {"applicationVersion", applicationVersion},
        {"account", account},         {"user", user},
        {"password", password},
    };
    for (const auto& [name, value] : optional) {
        if (!value.empty() && !document.AddAttribute(root, name, value)) return false;
    }
    return document.AddAttribute(root, "version", kRequestVersion) &&
           document.AddAttribute(root, "xmlns", kSchemaLocation);
}

bool CUserProfile::AddService(CXMLDOM& document, std::string_view name) {
    const CXMLNode root = document.GetRoot();
    // The new element is looked up again with index -1 under the root; if that finds no node, the
    // call fails and no name is set.
    if (!document.AddServiceElement(root)) return false;
    const CXMLNode service = document.SelectNode("service", -1, root);
    return service && document.AddAttribute(service, "name", name);
}

bool CUserProfile::Send(const CXMLDOM& document, std::string_view url, std::string& answer) {
    // Clearing first keeps an earlier call's failure from showing through a success.
    ResetOutcome();
    std::string text;
    if (!document.GetXml(text)) {
        answer.clear();
        SetOutcome(kStateTransportFailed, 0, {});
        return false;
    }
    const std::vector<std::string> none;
    // text is the request body going in and, on success, the answer coming out; both vector
    // arguments are empty.
    const int result = SendServiceRequest(url, text, none, none, {}, {}, proxyUserName_, proxyPassword_, {},
                                          {}, "Content-Type: text/xml\r\n", "POST", cancel_);
    if (result != 0) {
        answer.clear();
        // On failure the text holds the transport's reason, if it gave one.
        SetOutcome(kStateTransportFailed, result, std::move(text));
        return false;
    }
    answer = std::move(text);
    return true;
}

bool CUserProfile::ParseAnswer(CXMLDOM& target, std::string_view answer) {
    ResetOutcome();
    // Parsing into a local document first leaves target untouched for every answer but an accepted
    // one.
    CXMLDOM parser;
    if (!parser.LoadXml(answer)) {
        SetOutcome(kStateNotParseable, 0, {});
        return false;
    }
    const CXMLNode root = parser.GetRoot();
    std::string status;
    if (!root || !parser.GetAttribute(root, "status", status)) return false;
    // The answer is parsed a second time, now into target; if that fails, the outcome stays at
    // state 0.
    if (status == "ok") return target.LoadXml(answer);
    if (status == "error") {
        std::string id;
        std::string message;
        if (const CXMLNode error = parser.SelectNode("error", 0, root)) {
            parser.GetAttribute(error, "id", id);
            parser.GetAttribute(error, "message", message);
        }
        // A missing error element or id leaves id empty, so the error id becomes 0; id="17 bad"
        // gives 17.
        SetOutcome(kStateRefused, LeadingDecimal(id), std::move(message));
    }
    return false;
}

bool CUserProfile::GetServiceUrl(std::string_view serviceName, std::string& url) const {
    const std::string query = ServiceQuery(serviceName) + "/value[@key=" + XPathLiteral("url") + "]";
    return GetValue(query, url);
}

bool CUserProfile::GetValue(std::string_view path, std::string& text) const {
    if (!document_.IsLoaded()) return false;
    const CXMLNode root = document_.GetRoot();
    if (!root) return false;
    const CXMLNode node = document_.SelectNode(path, 0, root);
    if (!node) return false;
    return document_.GetText(node, text);
}

bool CUserProfile::IsServiceAvailable(std::string_view serviceName) const {
    std::string available;
    // A missing attribute reads as not available; "TRUE" and "true" both count.
    return GetValue(ServiceQuery(serviceName) + "/@available", available) && EqualsNoCase(available, "true");
}

bool CUserProfile::LoadDocument(std::string_view xml) {
    return document_.LoadXml(xml);
}

void CUserProfile::ResetOutcome() {
    SetOutcome(kStateNone, 0, {});
}

void CUserProfile::SetOutcome(int state, int errorId, std::string message) {
    state_ = state;
    errorId_ = errorId;
    message_ = std::move(message);
}

std::string CUserProfile::DescribeOutcome() const {
    // State 3, id 17 and message "denied" give "profile error 3 (17) denied".
    return "profile error " + std::to_string(state_) + " (" + std::to_string(errorId_) + ") " + message_;
}

void CUserProfile::SetProxyCredentials(std::string userName, std::string password) {
    proxyUserName_ = std::move(userName);
    proxyPassword_ = std::move(password);
}

}  // namespace wendra
