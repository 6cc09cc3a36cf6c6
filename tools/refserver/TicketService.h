#pragma once

#include <string>
#include <string_view>

#include "Catalogue.h"
#include "ServiceAnswer.h"
#include "TicketStore.h"
#include "util/Blowfish.h"

namespace wendra::refserver {

// POST /ticket?key=1&iv=<16 hex digits>: an enciphered, signed ticket-request in, an enciphered
// ticket-response out (logref numbers in TicketLogref.h). A request whose key or vector is not
// usable cannot be answered in the envelope at all and gets HTTP 400.
class TicketService {
public:
    // Request bodies beyond this are not ticket requests.
    static constexpr std::size_t kMaxBody = 64 * 1024;

    TicketService(const Catalogue& catalogue, TicketStore& tickets)
        : catalogue_(catalogue), tickets_(tickets) {}

    ServiceAnswer Handle(std::string_view keyId, std::string_view vectorHex, std::string_view body,
                         const std::string& baseUrl) const;

private:
    // The answer document for a deciphered request, and the log note.
    std::string Answer(std::string_view body, const CBlowfish::Vector& vector, const std::string& baseUrl,
                       std::string& note) const;

    const Catalogue& catalogue_;
    TicketStore& tickets_;
};

}  // namespace wendra::refserver
