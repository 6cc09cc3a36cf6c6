#pragma once

#include <string_view>

namespace wendra::refserver {

// The key pair of the ticket exchange under its identifier. The maker's side holds them as they
// are; the client builds the same texts at run time.
inline constexpr std::string_view kTicketKeyId = "1";
inline constexpr std::string_view kSignatureKeyHex = "7A3F19C2E05B4D8196A2F4C7311E8B6D";
inline constexpr std::string_view kRequestKeyHex = "C4E1287B9D03A65F1B8E72D4096CA3F5";

}  // namespace wendra::refserver
