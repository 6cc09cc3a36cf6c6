#pragma once

#include <string>

namespace wendra {

// Identifier of the key pair below, sent with every ticket request.
inline constexpr const char* kTicketKeyId = "1";

// The two 16-byte keys of the ticket exchange as 32 hexadecimal digits, built from their tables
// at each call so that the texts never stand in the program as they are.
std::string BuildTicketSignatureKey();
std::string BuildTicketRequestKey();

}  // namespace wendra
