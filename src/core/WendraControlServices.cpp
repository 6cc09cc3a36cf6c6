// The controller's service requests: the profile (login), tickets, the update descriptions of
// every variant and the forgot-password page.
#include <cctype>
#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/ErrorHandlerSlot.h"
#include "base/NotificationHandler.h"
#include "config/XmlEscape.h"
#include "core/IApplicationDataForControl.h"
#include "core/IApplicationViewForControl.h"
#include "core/WendraControl.h"
#include "core/WendraVariantData.h"
#include "services/TicketFunc.h"
#include "services/TicketParameters.h"
#include "services/TicketRequest.h"
#include "services/UserProfile.h"
#include "util/TextCompare.h"
#include "util/UrlEncoding.h"

namespace wendra {
namespace {

// Transport codes the controller tells apart.
constexpr int kProxyAuthenticationRequired = 407;

// RequestVariantDescriptions results besides the ticket's own codes.
constexpr int kVariantOk = 0;
constexpr int kVariantRequestFailed = 3;
constexpr int kVariantNotUsable = 5;

constexpr std::string_view kForgotPasswordSchemaLocation =
    "https://schemas.orva-parts.example/tevlan/tevlan-forward-invocation-1.0.xsd";
constexpr std::string_view kForgotPasswordForward = "<forward>forgotPassword</forward>";
constexpr std::string_view kTicketWhenEmpty = "ownage";
constexpr std::string_view kLanguageWhenEmpty = "de";
// What the log shows instead of a secret, as for the password on the command line.
constexpr std::string_view kHiddenValue = "****";

void Trace(const std::string& text) {
    theNotificationHandler.Notify(text, LogLevel::Trace);
}

// A query value that reaches the server as it is: the transport appends values unchanged, so a
// value holding '&', '+', '=', '#', '%' or blanks would otherwise change the request's fields.
// Characters that are safe inside a query value stay, so ordinary values go out unchanged.
std::string EncodeQueryValue(std::string_view value) {
    constexpr std::string_view kSafe = "-._~;:/,@!$'()*";
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || kSafe.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

bool IsHttps(std::string_view url) {
    return ToLowerAscii(url.substr(0, 8)) == "https://";
}

// A session that logged in over https keeps every later request on https: the ticket request
// carries the password, and a plain address named by the profile must not strip the protection.
bool KeepsTls(std::string_view profileUrl, std::string_view serviceUrl) {
    return !IsHttps(profileUrl) || IsHttps(serviceUrl);
}

std::string PlainAddressRefused(std::string_view what, std::string_view url) {
    return "https profile names a plain http " + std::string(what) + " address, refused: " + std::string(url);
}

}  // namespace

// ---- profile ----

int CWendraControl::GetProfile(CUserProfile& profile, std::string_view account, std::string_view user,
                               std::string_view password) {
    if (data_ == nullptr) return kLoginNotPrepared;
    std::string url;
    std::vector<std::string> serviceNames;
    std::string forgottenServiceName;
    std::string agent;
    std::string version;
    std::string ticketKey;
    std::string internetUser;
    std::string internetPassword;
    data_->GetProfileServiceUrl(url);
    data_->GetServiceNames(serviceNames);
    data_->GetPasswordForgottenServiceName(forgottenServiceName);
    data_->GetDownloadAgent(agent);
    data_->GetProgVersion(version);
    data_->GetTicketAccessKey(ticketKey);
    data_->GetInternetUserName(internetUser);
    data_->GetInternetPassword(internetPassword);

    if (ticketKey.empty()) {
        theErrorHandler->ErrorText(ErrorCode::kProfileNotPrepared, "no TicketServiceName");
        return kLoginNotPrepared;
    }
    profile.SetProxyCredentials(internetUser, internetPassword);
    profile.SetCancel(serviceCancel_);

    CXMLDOM request;
    bool built = CUserProfile::BuildRequest(request, account, user, password, agent, version) &&
                 CUserProfile::AddService(request, ticketKey);
    for (const std::string& name : serviceNames)
        built = built && CUserProfile::AddService(request, name);
    if (!forgottenServiceName.empty())
        built = built && CUserProfile::AddService(request, forgottenServiceName);
    if (!built) {
        theErrorHandler->ErrorText(ErrorCode::kProfileNotPrepared, profile.DescribeOutcome());
        return kLoginNotPrepared;
    }

    Trace("GetProfile> [url=\"" + url + "\"]");
    std::string answer;
    if (!profile.Send(request, url, answer)) {
        Trace("GetProfile> [response=\"" + answer + "\"]");
        if (profile.GetErrorId() == kProxyAuthenticationRequired) {
            data_->SetUseInternetAccess(true);
            theNotificationHandler.Notify("proxy authentication required", LogLevel::Warning);
            return kLoginProxyAuthentication;
        }
        theErrorHandler->ErrorText(ErrorCode::kProfileUnreachable, profile.DescribeOutcome());
        return kLoginUnreachable;
    }

    Trace("GetProfile> [response=\"" + answer + "\"]");
    CXMLDOM accepted;
    std::string xml;
    if (!profile.ParseAnswer(accepted, answer) || !accepted.GetXml(xml) || !profile.LoadDocument(xml)) {
        theErrorHandler->ErrorText(ErrorCode::kProfileRefused, profile.DescribeOutcome());
        return kLoginRefused;
    }
    return kLoginOk;
}

// ---- tickets ----

bool CWendraControl::PrepareTicketRequest(std::string_view serviceName, bool withAccessData,
                                          std::string_view agent) {
    if (data_ == nullptr) return false;
    using P = CTicketParameters;
    // Country, language and message stay empty.
    std::vector<std::string> values(P::kCount);
    data_->GetTicketAccess(values[P::eUrl]);
    values[P::eServiceName] = serviceName;
    if (!agent.empty())
        values[P::eAgentName] = agent;
    else
        data_->GetDownloadAgent(values[P::eAgentName]);
    data_->GetProgVersion(values[P::eAgentVersion]);
    data_->GetCurrentLevel(values[P::eLevel]);
    if (withAccessData) {
        data_->GetCompanyId(values[P::eAccount]);
        data_->GetUserName(values[P::eUser]);
        data_->GetPassword(values[P::ePassword]);
    }
    if (!ticketParameters_.Set(values)) {
        theErrorHandler->Error(ErrorCode::kTicketParameters);
        return false;
    }
    return true;
}

int CWendraControl::RequestTicket(std::string& href, std::string& ticket) {
    if (data_ == nullptr) return kLoginUnreachable;
    // The internet access data serve every request of the session, as they serve the profile's;
    // they go out only when the proxy asks for them.
    std::string proxyUser;
    std::string proxyPassword;
    data_->GetInternetUserName(proxyUser);
    data_->GetInternetPassword(proxyPassword);
    std::string scratch;
    const int code =
        GetTicket(ticketParameters_, href, ticket, scratch, proxyUser, proxyPassword, serviceCancel_);
    if (code == 0) return kLoginOk;
    if (code == kProxyAuthenticationRequired) {
        data_->SetUseInternetAccess(true);
        theNotificationHandler.Notify("proxy authentication required", LogLevel::Warning);
        return kLoginProxyAuthentication;
    }
    theErrorHandler->ErrorText(ErrorCode::kTicketRequest, std::to_string(code));
    const bool serverProblem = code > 200000 || (code >= 500 && code <= 599);
    return serverProblem ? kLoginServerProblem : kLoginUnreachable;
}

// ---- update descriptions ----

int CWendraControl::LoadDescriptions(const std::vector<std::string>& variantNames) {
    if (data_ == nullptr) return kDescriptionsNone;
    int result = kDescriptionsNone;
    for (const std::string& name : variantNames) {
        data_->SelectVariant(name);
        if (data_->GetCurrentVariantData().GetUpdates().IsComplete()) {
            result = kDescriptionsLoaded;
            continue;
        }
        theNotificationHandler.Notify("DESCRIPTION> switch to variant \"" + name + "\"", LogLevel::Debug);

        const CUserProfile& profile = data_->GetProfile();
        std::string serviceName;
        std::string ticketKey;
        data_->GetServiceName(serviceName);
        data_->GetTicketAccessKey(ticketKey);

        // An empty address is no address: a request to it could only fail later and less clearly.
        std::string ticketUrl;
        if (!profile.GetServiceUrl(ticketKey, ticketUrl) || ticketUrl.empty()) {
            theErrorHandler->Error(ErrorCode::kNoTicketService);
            return kDescriptionsNoServiceAddress;
        }
        std::string profileUrl;
        data_->GetProfileServiceUrl(profileUrl);
        if (!KeepsTls(profileUrl, ticketUrl)) {
            theErrorHandler->ErrorText(ErrorCode::kNoTicketService,
                                       PlainAddressRefused("ticket service", ticketUrl));
            return kDescriptionsNoServiceAddress;
        }
        data_->SetTicketAccess(ticketUrl);

        // Only logged: the service may still answer for an account the profile does not mark.
        if (!profile.IsLoaded() || !profile.IsServiceAvailable(serviceName))
            theErrorHandler->Error(ErrorCode::kServiceNotAvailable);

        std::string downloadBase;
        if (!profile.GetServiceUrl(serviceName, downloadBase) || downloadBase.empty()) {
            data_->GetConfiguredDownloadUrl(downloadBase);
            if (downloadBase.empty()) {
                theErrorHandler->Error(ErrorCode::kNoDownloadUrl);
                return kDescriptionsNoServiceAddress;
            }
        }
        data_->SetDownloadUrl(downloadBase);

        std::string downloadUrl;
        data_->GetDownloadUrl(downloadUrl);
        if (!KeepsTls(profileUrl, downloadUrl)) {
            theErrorHandler->ErrorText(ErrorCode::kNoDownloadUrl,
                                       PlainAddressRefused("update service", downloadUrl));
            return kDescriptionsNoServiceAddress;
        }
        Trace("DESCRIPTION> ticket service \"" + ticketUrl + "\"");
        Trace("DESCRIPTION> download service \"" + downloadUrl + "\"");

        if (RequestVariantDescriptions() == kVariantOk) result = kDescriptionsLoaded;
    }
    return result;
}

int CWendraControl::RequestVariantDescriptions() {
    if (data_ == nullptr) return kVariantNotUsable;
    if (data_->GetCurrentVariantData().GetUpdates().IsComplete()) return kVariantOk;

    std::string serviceName;
    std::string downloadUrl;
    data_->GetServiceName(serviceName);
    data_->GetDownloadUrl(downloadUrl);
    if (!PrepareTicketRequest(serviceName, true, {})) return kVariantNotUsable;

    std::string href;
    std::string ticket;
    const int ticketResult = RequestTicket(href, ticket);
    if (ticketResult != kLoginOk) {
        theErrorHandler->Error(ErrorCode::kTicketFailed);
        return ticketResult;
    }

    std::string answer;
    if (!RequestUpdateDescription(downloadUrl, ticket, answer)) return kVariantRequestFailed;
    if (!data_->ParseUpdateDescription(answer)) {
        theErrorHandler->Error(ErrorCode::kUpdateDescriptionParse);
        return kVariantNotUsable;
    }
    return kVariantOk;
}

bool CWendraControl::RequestUpdateDescription(std::string_view baseUrl, std::string_view ticket,
                                              std::string& answer) {
    if (data_ == nullptr) return false;
    std::string serviceName;
    std::string entity;
    bool beta = false;
    std::string level;
    std::string proxyUser;
    std::string proxyPassword;
    data_->GetServiceName(serviceName);
    data_->GetEntity(entity);
    data_->GetBeta(beta);
    data_->GetCurrentLevel(level);
    data_->GetInternetUserName(proxyUser);
    data_->GetInternetPassword(proxyPassword);
    if (entity.empty()) return false;

    const std::string entityField = entity + ";" + level;
    std::vector<std::string> names{"service", "ticket", "entity", "all"};
    std::vector<std::string> values{EncodeQueryValue(serviceName), EncodeQueryValue(ticket),
                                    EncodeQueryValue(entityField), "1"};
    if (beta) {
        names.emplace_back("beta");
        values.emplace_back("1");
    }
    // A ticket opens the service to whoever holds it: the log shows only that there was one.
    Trace("RequestUpdateDescription> [service=" + serviceName + "][ticket=" + std::string(kHiddenValue) +
          "][entity=" + entityField + "][beta=" + (beta ? "1" : "0") + "]");

    std::string text;
    const int result = SendServiceRequest(baseUrl, text, names, values, {}, {}, proxyUser, proxyPassword, {},
                                          {}, {}, "GET", serviceCancel_);
    Trace("RequestUpdateDescription> [retval=\"" + std::to_string(result) + "\"]");
    if (result != 0) {
        theErrorHandler->ErrorText(ErrorCode::kUpdateDescriptionRequest, std::to_string(result));
        return false;
    }
    answer = std::move(text);
    return true;
}

// ---- forgot-password page ----

std::string CWendraControl::BuildInvocation(std::string_view ticket, std::string_view language, bool utf8) {
    // The pieces are joined in one pass: a value holding a placeholder's name, or markup, stays
    // the value it is instead of changing the document.
    std::string text = utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            : "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    text += "<xmlinvocation\r\nxmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n";
    text += "xsi:noNamespaceSchemaLocation=\"";
    text += kForgotPasswordSchemaLocation;
    text += "\">\r\n";
    // The invocation never carries access data.
    text += "<authenticationData account=\"\" user=\"\" password=\"\" ticket=\"";
    text += XmlEscaped(ticket.empty() ? kTicketWhenEmpty : ticket);
    text += "\"></authenticationData>";
    text += "<vintor language=\"";
    text += XmlEscaped(language.empty() ? std::string(kLanguageWhenEmpty) : ToLowerAscii(language));
    text += "\"></vintor>";
    text += kForgotPasswordForward;
    text += "</xmlinvocation>";
    if (utf8) CXMLDOM::ConvertDeclarationEncoding(text, true);
    return text;
}

std::string CWendraControl::BuildPostData(std::string_view invocation) {
    // The text is UTF-8 already, the 8-bit form the page receives.
    return "content=" + UrlEncodeForm(invocation);
}

int CWendraControl::ForgotPassword() {
    if (data_ == nullptr) return kLoginNotPrepared;
    std::string title;
    data_->GetText(12659, title, "forgot password");
    theNotificationHandler.Notify(title, LogLevel::Info);

    // Without a view the page cannot be shown: say so before asking any service.
    if (view_ == nullptr) {
        theNotificationHandler.Notify("ForgotPassword> no view to show the page", LogLevel::Warning);
        return kLoginNotPrepared;
    }

    std::string ticketKey;
    std::string ticketUrl;
    std::string serviceName;
    std::string pageUrl;
    data_->GetTicketAccessKey(ticketKey);
    data_->GetTicketAccess(ticketUrl);
    data_->GetPasswordForgottenServiceName(serviceName);
    data_->GetPasswordForgottenUrl(pageUrl);

    if (serviceName.empty() || pageUrl.empty() || ticketUrl.empty()) {
        // An anonymous profile of its own: the user's profile stays as it is.
        CUserProfile anonymous;
        const int result = GetProfile(anonymous, {}, {}, {});
        if (result != kLoginOk) return result;
        std::string foundPageUrl;
        if (anonymous.GetServiceUrl(serviceName, foundPageUrl) && !foundPageUrl.empty()) {
            data_->SetPasswordForgottenUrl(foundPageUrl);
            pageUrl = foundPageUrl;
        }
        std::string foundTicketUrl;
        if (ticketUrl.empty() && anonymous.GetServiceUrl(ticketKey, foundTicketUrl) &&
            !foundTicketUrl.empty()) {
            data_->SetTicketAccess(foundTicketUrl);
            ticketUrl = foundTicketUrl;
        }
    }
    if (pageUrl.empty() || ticketUrl.empty()) return kLoginServerProblem;
    std::string profileUrl;
    data_->GetProfileServiceUrl(profileUrl);
    if (!KeepsTls(profileUrl, ticketUrl)) {
        theErrorHandler->ErrorText(ErrorCode::kNoTicketService,
                                   PlainAddressRefused("ticket service", ticketUrl));
        return kLoginServerProblem;
    }

    std::string agent;
    data_->GetPasswordForgottenAgent(agent);
    if (!PrepareTicketRequest(serviceName, false, agent)) return kLoginServerProblem;

    std::string href;
    std::string ticket;
    const int ticketResult = RequestTicket(href, ticket);
    if (ticketResult != kLoginOk) return ticketResult;

    // The page in the language the user reads: without a chosen one that is the default, which the
    // texts fall back on too.
    std::string language = data_->GetLanguage();
    if (language.empty()) language = data_->GetDefaultLanguage();
    const std::string postData = BuildPostData(BuildInvocation(ticket, language, true));
    if (!view_->ShowHtmlDialog(ticket, postData)) {
        // Reporting success for a page nobody saw would leave the user waiting for it.
        theNotificationHandler.Notify("ForgotPassword> the page could not be shown", LogLevel::Warning);
        return kLoginNotPrepared;
    }
    return kLoginOk;
}

}  // namespace wendra
