// Ticket answers as they come off the wire: enciphered bytes deciphered with the request key and
// the reversed vector, then read as a ticket-response; the raw bytes are read as a document too.
// No input may crash, hang or read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/TicketFunc.h"
#include "services/TicketKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string key = wendra::BuildTicketRequestKey();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::string href;
    std::string ticket;
    wendra::CTicketFunc::ParseTicketResponse(raw, href, ticket);

    // As SendTicketRequest leaves it: the received bytes at the start of the work buffer.
    wendra::CTicketFunc func;
    auto& buffer = func.WorkBuffer();
    buffer.assign(std::max<std::size_t>(size, wendra::CTicketFunc::kEnvelopeBuffer), 0);
    std::copy(data, data + size, buffer.begin());
    for (const int mode : {0, 1, 2}) {
        std::string text;
        if (func.Decipher(size, key, "0011223344556677", mode, text)) {
            wendra::CTicketFunc::ParseTicketResponse(text, href, ticket);
        }
    }
    return 0;
}
