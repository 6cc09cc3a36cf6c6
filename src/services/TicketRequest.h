#pragma once

#include <string>
#include <string_view>

#include "services/TicketParameters.h"

namespace wendra {

class CCancelToken;

// One ticket request with the given parameters. 0 with href and ticket; else a
// transport code, 1001 (empty answer, no ticket-response), 1002 (no ticket), 1003 (negative
// answer without logref) or the logref of a negative answer. When `extra` holds exactly "XML" on
// entry, a failure hands back "XML=" and the request document in it. A set `cancel` ends the
// request within about a second with 115.
int GetTicket(const CTicketParameters& parameters, std::string& href, std::string& ticket, std::string& extra,
              std::string_view proxyUser, std::string_view proxyPassword,
              const CCancelToken* cancel = nullptr);

}  // namespace wendra
