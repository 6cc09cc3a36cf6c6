#pragma once

#include <string>
#include <string_view>

#include "config/XmlDom.h"

namespace wendra {

// The account's profile: the last accepted answer of the profile service, and the outcome of
// the last request.
class CUserProfile {
public:
    // Outcome of the last request.
    static constexpr int kStateNone = 0;
    static constexpr int kStateTransportFailed = 1;
    static constexpr int kStateNotParseable = 2;
    static constexpr int kStateRefused = 3;

    CUserProfile() = default;
    virtual ~CUserProfile();
    CUserProfile(const CUserProfile&) = delete;
    CUserProfile& operator=(const CUserProfile&) = delete;

    // URL of a service: the text of "authorization/service[@name=…]/value[@key='url']".
    // False, url unchanged, when no profile is loaded or nothing matches.
    bool GetServiceUrl(std::string_view serviceName, std::string& url) const;
    // Text of the first node matching a path from the profile's root element.
    bool GetValue(std::string_view path, std::string& text) const;

    // Makes an accepted answer the profile's document.
    bool LoadDocument(std::string_view xml);
    bool IsLoaded() const { return document_.IsLoaded(); }
    const CXMLDOM& GetDocument() const { return document_; }

    int GetState() const { return state_; }
    const std::string& GetMessage() const { return message_; }
    int GetErrorId() const { return errorId_; }
    // State 0, empty message, error id 0.
    void ResetOutcome();
    void SetOutcome(int state, int errorId, std::string message);

    const std::string& GetProxyUserName() const { return proxyUserName_; }
    const std::string& GetProxyPassword() const { return proxyPassword_; }
    void SetProxyCredentials(std::string userName, std::string password);

private:
    CXMLDOM document_;
    int state_ = kStateNone;
    std::string message_;
    int errorId_ = 0;
    std::string proxyUserName_;
    std::string proxyPassword_;
};

}  // namespace wendra
