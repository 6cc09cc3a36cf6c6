#include "services/TicketRequest.h"

#include "services/TicketFunc.h"

namespace wendra {

int GetTicket(const CTicketParameters& parameters, std::string& href, std::string& ticket, std::string& extra,
              std::string_view proxyUser, std::string_view proxyPassword, const CCancelToken* cancel) {
    CTicketFunc func;
    func.SetCancel(cancel);
    func.SetTicketParameters(parameters.Get());
    href.clear();
    ticket.clear();
    std::string answer;
    const int result = func.SendTicketRequest(answer, proxyUser, proxyPassword);
    if (result != CTicketFunc::kOk) {
        // The request document (with the access data) only for a caller that asks for it.
        if (extra == "XML") extra = func.GetDiagnosticText();
        return result;
    }
    return CTicketFunc::ParseTicketResponse(answer, href, ticket);
}

}  // namespace wendra
