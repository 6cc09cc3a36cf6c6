#pragma once

#include <string>
#include <string_view>

#include "config/XmlDom.h"

namespace wendra {

class CCancelToken;

// The account's profile: the last accepted answer of the profile service, and the outcome of
// the last request.
class CUserProfile {
public:
    // Outcome of the last request.
    static constexpr int kStateNone = 0;
    static constexpr int kStateTransportFailed = 1;
    static constexpr int kStateNotParseable = 2;
    static constexpr int kStateRefused = 3;

    static constexpr std::string_view kRequestRoot = "get-my-profile-request";
    static constexpr std::string_view kRequestVersion = "1.0";
    static constexpr std::string_view kSchemaLocation =
        "https://schemas.orva-parts.example/getmyprofile/getmyprofile-request-1.0.xsd";

    CUserProfile() = default;
    virtual ~CUserProfile();
    CUserProfile(const CUserProfile&) = delete;
    CUserProfile& operator=(const CUserProfile&) = delete;

    // The request document without service elements; empty values leave their attribute out.
    static bool BuildRequest(CXMLDOM& document, std::string_view account, std::string_view user,
                             std::string_view password, std::string_view application,
                             std::string_view applicationVersion);
    // Appends <service name="…"/> below the request's root.
    static bool AddService(CXMLDOM& document, std::string_view name);
    // Posts the serialized request with the proxy credentials; on failure the outcome holds
    // state 1 and the transport's code, and `answer` is empty.
    bool Send(const CXMLDOM& document, std::string_view url, std::string& answer);
    // Accepts an answer whose root says status="ok" by loading it into `target`; otherwise
    // records why (not XML: state 2; status "error": state 3 with the error's id and message;
    // any other status: state 0) and answers false.
    bool ParseAnswer(CXMLDOM& target, std::string_view answer);

    // URL of a service: the text of "authorization/service[@name=…]/value[@key='url']".
    // False, url unchanged, when no profile is loaded or nothing matches.
    bool GetServiceUrl(std::string_view serviceName, std::string& url) const;
    // Text of the first node matching a path from the profile's root element.
    bool GetValue(std::string_view path, std::string& text) const;
    // Whether the profile lists the service with available="true" (any case).
    bool IsServiceAvailable(std::string_view serviceName) const;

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
    // "profile error <state> (<error id>) <message>"
    std::string DescribeOutcome() const;

    const std::string& GetProxyUserName() const { return proxyUserName_; }
    const std::string& GetProxyPassword() const { return proxyPassword_; }
    void SetProxyCredentials(std::string userName, std::string password);
    // A set token ends a running Send within about a second (transport code 115). Not owned.
    void SetCancel(const CCancelToken* cancel) { cancel_ = cancel; }

private:
    CXMLDOM document_;
    int state_ = kStateNone;
    std::string message_;
    int errorId_ = 0;
    std::string proxyUserName_;
    std::string proxyPassword_;
    const CCancelToken* cancel_ = nullptr;
};

}  // namespace wendra
