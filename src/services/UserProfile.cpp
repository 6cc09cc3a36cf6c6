#include "services/UserProfile.h"

#include "config/XPathLiteral.h"

namespace wendra {

CUserProfile::~CUserProfile() = default;

bool CUserProfile::GetServiceUrl(std::string_view serviceName, std::string& url) const {
    const std::string query = "authorization/service[@name=" + XPathLiteral(serviceName) +
                              "]/value[@key=" + XPathLiteral("url") + "]";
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

void CUserProfile::SetProxyCredentials(std::string userName, std::string password) {
    proxyUserName_ = std::move(userName);
    proxyPassword_ = std::move(password);
}

}  // namespace wendra
