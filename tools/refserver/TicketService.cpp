/*
 * Serves the ticket endpoint: checks the key identifier and vector from the URL, deciphers and
 * parses the request, checks its signature, account and service, and issues a ticket from the
 * shared store. Faults in the URL get a plain-text HTTP 400; every later outcome is a 200 whose
 * body is a sealed ticket-response, status "0" with the ticket and its service URL, or status "1"
 * with a logref. The log note carries the logref with its reason, or whom the ticket was issued
 * for.
 */
#include "TicketService.h"

#include <pugixml.hpp>

#include "ServerKeys.h"
#include "ServiceEndpoints.h"
#include "TicketEnvelope.h"
#include "TicketLogref.h"
#include "TicketRequestDocument.h"
#include "TicketSignature.h"
#include "catalogue/CatalogueXml.h"

namespace wendra::refserver {
namespace {

// Indexed by logref minus 10: entry 0 is unused and logrefs 11 to 17 map to entries 1 to 7.
const char* const kReasons[] = {"",
                                "not readable",
                                "unknown key",
                                "bad signature",
                                "unknown account or wrong password",
                                "unknown service",
                                "service not allowed",
                                "anonymous request for this service"};

std::string Document(const pugi::xml_document& document) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + catalogue::XmlText(document.first_child(), false);
}

std::string Negative(int logref, std::string& note) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("ticket-response");
    root.append_attribute("status") = "1";
    root.append_attribute("logref") = logref;
    note = "logref " + std::to_string(logref);
    // Only request refusals get a reason text, so logref 14 gives "logref 14 unknown account or
    // wrong password"; server faults from 200001 up get the number alone.
    if (logref >= kLogrefNotReadable && logref <= kLogrefAnonymous)
        note += std::string(" ") + kReasons[logref - 10];
    return Document(document);
}

}  // namespace

ServiceAnswer TicketService::Handle(std::string_view keyId, std::string_view vectorHex, std::string_view body,
                                    const std::string& baseUrl) const {
    // Without a valid key identifier and vector no sealed answer is sent, so these refusals are
    // plain text with status 400.
    if (keyId != kTicketKeyId)
        return {400, "unknown key identifier\n", "text/plain", "unknown key identifier"};
    CBlowfish::Vector vector{};
    if (!TicketEnvelope::ParseVector(vectorHex, vector))
        return {400, "iv must be 16 hexadecimal digits\n", "text/plain", "bad iv"};
    std::string note;
    const std::string answer = Answer(body, vector, baseUrl, note);
    return {200, TicketEnvelope::SealAnswer(answer, vector), "application/octet-stream", note};
}

std::string TicketService::Answer(std::string_view body, const CBlowfish::Vector& vector,
                                  const std::string& baseUrl, std::string& note) const {
    std::string text;
    TicketRequestDocument request;
    // The size limit is checked before deciphering; all three failures give the same logref 11.
    if (body.size() > kMaxBody || !TicketEnvelope::OpenRequest(body, vector, text) ||
        !TicketRequestDocument::Parse(text, request))
        return Negative(kLogrefNotReadable, note);
    if (request.signatureKeyId != kTicketKeyId) return Negative(kLogrefUnknownKey, note);
    // The key identifier is checked first, so a signature is only compared when it names the known
    // key.
    if (!SignatureMatches(TicketSignature(request.SignedText()), request.signature))
        return Negative(kLogrefBadSignature, note);

    catalogue::CatalogueSettings settings;
    std::string reason;
    // The catalogue's reason goes only into the log note, not into the answer.
    if (!catalogue_.Settings(settings, reason)) {
        const std::string answer = Negative(kLogrefCatalogue, note);
        note += ": " + reason;
        return answer;
    }
    const catalogue::CatalogueAccount* account = nullptr;
    // A request without an auth element is anonymous; with one, FindAccount must find the account
    // or the request is refused, even for the forgot-password service.
    if (request.hasAuth) {
        account = settings.FindAccount(request.account, request.user, request.password);
        if (account == nullptr) return Negative(kLogrefUnknownAccount, note);
    }
    const catalogue::CatalogueService* service = settings.FindService(request.service);
    // The ticket service itself hands out no tickets, so asking for it counts as an unknown
    // service.
    if (service == nullptr || service->kind == catalogue::ServiceKind::kTicket)
        return Negative(kLogrefUnknownService, note);
    const bool forgotPassword = service->kind == catalogue::ServiceKind::kForgotPassword;
    // The forgot-password page is for whoever lost the password; anything else needs an account.
    if (account == nullptr && !forgotPassword) return Negative(kLogrefAnonymous, note);
    // Forgot-password tickets need no permission, so an account's Allows list is not consulted for
    // them.
    if (account != nullptr && !forgotPassword && !account->Allows(service->name))
        return Negative(kLogrefNotAllowed, note);

    std::string ticket;
    switch (tickets_.Issue(service->name, ticket)) {
        case TicketStore::IssueResult::kIssued:
            break;
        case TicketStore::IssueResult::kFull:
            return Negative(kLogrefStoreFull, note);
        case TicketStore::IssueResult::kNoRandom:
            return Negative(kLogrefNoRandom, note);
    }
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("ticket-response");
    root.append_attribute("status") = "0";
    pugi::xml_node element = root.append_child("ticket");
    // The ticket names the URL of the service it was issued for, built from the request's base
    // URL.
    element.append_attribute("href") = ServiceUrl(baseUrl, service->kind).c_str();
    element.text() = ticket.c_str();
    // The note records the account id and user, or "(anonymous)" for a request without access
    // data.
    note = "ticket for " + service->name +
           (account != nullptr ? " (" + account->id + "/" + account->user + ")" : " (anonymous)");
    return Document(document);
}

}  // namespace wendra::refserver
