#pragma once

#include <string>
#include <string_view>

#include "util/Blowfish.h"

namespace wendra::refserver {

// The enciphered bodies of the ticket exchange: Blowfish-CBC under the request key, the request
// with the vector of its URL, the answer with that vector's bytes in reverse order.
class TicketEnvelope {
public:
    // The "iv" field: exactly 16 hexadecimal digits.
    static bool ParseVector(std::string_view hex, CBlowfish::Vector& vector);
    // The request's text up to its first zero byte; false when the body is empty or not whole blocks.
    static bool OpenRequest(std::string_view body, const CBlowfish::Vector& vector, std::string& text);
    // The answer's text zero-padded to whole blocks, always with at least one zero byte so that a
    // reader looking for the end of the text finds it inside the buffer.
    static std::string SealAnswer(std::string_view text, const CBlowfish::Vector& requestVector);
};

}  // namespace wendra::refserver
