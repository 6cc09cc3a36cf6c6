#pragma once

#include <httplib.h>

#include <optional>
#include <string>

namespace wendra::test {

// The maker's keys as the contract fixes them.
inline const std::string kSignatureKeyHex = "7A3F19C2E05B4D8196A2F4C7311E8B6D";
inline const std::string kRequestKeyHex = "C4E1287B9D03A65F1B8E72D4096CA3F5";

// The fields of a ticket request, made by the test itself as a client would.
struct TicketFields {
    std::string service = "orva_download";
    std::string date = "2026-05-04";
    std::string time = "12:34:56";
    std::string tan = "1777898096";
    std::string country;
    std::string language;
    bool withAuth = true;
    std::string account = "DEMO";
    std::string user = "demo";
    std::string password = "demo";
    std::string agentName = "Wendra";
    std::string agentVersion = "2026.4";
    std::string level = "0";
    std::string signatureKeyId = "1";
    std::string signature;  // instead of the right one, when not empty
};

// The request document (declaration, ticket-request, client, auth, agent, signature, message).
std::string TicketRequestDocument(const TicketFields& fields);

// The signature by OpenSSL's command-line tools: md5 of the signed text, Blowfish-ECB under the
// signature key, uppercase hex.
std::string OpensslSignature(const std::string& signedText);

struct TicketAnswer {
    int httpStatus = 0;
    std::string body;      // as received
    std::string document;  // deciphered with the reversed vector, up to the first zero byte
};

// Zero-pads the document, enciphers it with libcrypto's Blowfish-CBC under the request key and the
// vector, posts it to BASE/ticket?key=KEY&iv=IV and deciphers the answer with `openssl enc`.
TicketAnswer PostTicketRequest(httplib::Client& client, const std::string& document,
                               const std::string& vectorHex = "0123456789ABCDEF",
                               const std::string& keyId = "1");

// Posts a body as it stands and deciphers the answer as above.
TicketAnswer PostTicketBody(httplib::Client& client, const std::string& body,
                            const std::string& vectorHex = "0123456789ABCDEF",
                            const std::string& keyId = "1");

// Just the document's text of a ticket; empty when the answer is not positive.
std::string TicketOf(const TicketAnswer& answer);

}  // namespace wendra::test
