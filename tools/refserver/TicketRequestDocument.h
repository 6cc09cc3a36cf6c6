#pragma once

#include <string>
#include <string_view>

namespace wendra::refserver {

// The fields of a deciphered ticket-request document.
struct TicketRequestDocument {
    std::string service;
    std::string date;
    std::string time;
    std::string tan;
    std::string country;
    std::string language;
    bool hasAuth = false;
    std::string account;
    std::string user;
    std::string password;
    std::string agentName;
    std::string agentVersion;
    std::string level;
    std::string signatureKeyId;
    std::string signature;

    // False when the text is not a ticket-request document.
    static bool Parse(std::string_view text, TicketRequestDocument& out);

    // The texts the signature covers, in their order: service, date, time, tan, country, language,
    // agent name, agent version, level.
    std::string SignedText() const;
};

}  // namespace wendra::refserver
