#pragma once

#include <string>
#include <string_view>

namespace wendra::refserver {

// The signature of a ticket request: the MD5 digest of the signed text, enciphered in ECB mode
// under the signature key, as 32 uppercase hexadecimal digits. The digest comes from OpenSSL,
// not from the client's own MD5, so that a fault there cannot hide on both sides.
std::string TicketSignature(std::string_view signedText);

// Compares without regard to the case of the hexadecimal digits.
bool SignatureMatches(std::string_view expected, std::string_view given);

}  // namespace wendra::refserver
