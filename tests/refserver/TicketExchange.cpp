/*
 * Builds, enciphers and posts ticket requests for tests, then deciphers the answers.
 * TicketRequestDocument writes the request XML and signs it through OpensslSignature unless a
 * signature is given. PostTicketRequest pads the document to whole 8-byte blocks and enciphers it
 * with Blowfish CBC under the request key. PostTicketBody posts it to /ticket with the key id and
 * vector in the query, and deciphers a 200 answer with openssl using the vector's bytes reversed.
 * TicketOf reads the ticket from the plain document, and failures to reach the server or run
 * openssl are thrown as runtime_error.
 */
#include "refserver/TicketExchange.h"

#include <algorithm>
#include <pugixml.hpp>
#include <stdexcept>

#include "config/XmlEscape.h"
#include "support/LibcryptoBlowfish.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// An empty value leaves the attribute out entirely, so an empty field and a missing one give the
// same document.
std::string Attribute(const char* name, const std::string& value) {
    return value.empty() ? std::string() : std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

// Reads two hex digits per byte and ignores a trailing odd digit. A pair that does not start with
// a hex digit makes std::stoi throw.
std::string Bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Upper-case digits, high nibble first: the byte 0x3C gives "3C".
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

}  // namespace

std::string TicketRequestDocument(const TicketFields& f) {
    // The signed text is the fields joined without separators in this order, so any change of
    // order changes the signature.
    const std::string signature = !f.signature.empty()
                                      ? f.signature
                                      : OpensslSignature(f.service + f.date + f.time + f.tan + f.country +
                                                         f.language + f.agentName + f.agentVersion + f.level);
    std::string auth;
    // The auth element is written only with withAuth and sits inside client.
    if (f.withAuth)
        auth = "<auth" + Attribute("account", f.account) + Attribute("password", f.password) +
               Attribute("user", f.user) + "/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ticket-request" + Attribute("service", f.service) +
           Attribute("date", f.date) + Attribute("time", f.time) + Attribute("tan", f.tan) + ">\n  <client" +
           Attribute("country", f.country) + Attribute("lang", f.language) + ">" + auth +
           "</client>\n  <agent" + Attribute("level", f.level) + Attribute("name", f.agentName) +
           Attribute("version", f.agentVersion) + "/>\n  <signature key=\"" + f.signatureKeyId +
           "\" version=\"1.0\">" + signature + "</signature>\n  <message></message>\n</ticket-request>\n";
}

std::string OpensslSignature(const std::string& signedText) {
    TempDir dir("wendra-signature");
    WriteFileBytes(dir / "text", signedText);
    // Enciphers the 16-byte MD5 digest with Blowfish in ECB mode without padding, which fills
    // exactly two 8-byte blocks and gives 32 hex digits. Blowfish sits in OpenSSL 3's legacy
    // provider, so both providers are loaded.
    const std::string command = "openssl dgst -md5 -binary < " + ShellQuote((dir / "text").string()) +
                                " | openssl enc -bf-ecb -nopad -provider legacy -provider default -K " +
                                kSignatureKeyHex + " > " + ShellQuote((dir / "signature").string());
    if (RunShell(command) != 0) throw std::runtime_error("openssl could not sign");
    return Hex(ReadFileBytes(dir / "signature"));
}

TicketAnswer PostTicketRequest(httplib::Client& client, const std::string& document,
                               const std::string& vectorHex, const std::string& keyId) {
    std::string padded = document;
    // Rounds up to a multiple of Blowfish's 8-byte block with NUL bytes: 13 bytes become 16, and
    // 16 stay 16.
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    return PostTicketBody(client,
                          LibcryptoBlowfishCbc(Bytes(kRequestKeyHex), Bytes(vectorHex), padded, false),
                          vectorHex, keyId);
}

TicketAnswer PostTicketBody(httplib::Client& client, const std::string& body, const std::string& vectorHex,
                            const std::string& keyId) {
    const auto result =
        client.Post(("/ticket?key=" + keyId + "&iv=" + vectorHex).c_str(), body, "application/octet-stream");
    // Only a missing answer throws; a non-200 status or an empty body comes back as an answer with
    // an empty document.
    if (!result) throw std::runtime_error("no answer from the ticket service");
    TicketAnswer answer;
    answer.httpStatus = result->status;
    answer.body = result->body;
    if (answer.httpStatus != 200 || answer.body.empty()) return answer;

    // Reverses the byte order of the vector's 8 bytes, so "0123456789ABCDEF" becomes
    // "EFCDAB8967452301". vectorHex must have 16 hex digits.
    std::string reversed = vectorHex;
    for (std::size_t i = 0; i < 8; ++i)
        reversed.replace(2 * i, 2, vectorHex.substr(14 - 2 * i, 2));
    TempDir dir("wendra-ticket-answer");
    WriteFileBytes(dir / "answer", answer.body);
    const std::string command = "openssl enc -d -bf-cbc -nopad -provider legacy -provider default -K " +
                                kRequestKeyHex + " -iv " + reversed + " -in " +
                                ShellQuote((dir / "answer").string()) + " -out " +
                                ShellQuote((dir / "plain").string());
    if (RunShell(command) != 0) throw std::runtime_error("openssl could not decipher the answer");
    const std::string plain = ReadFileBytes(dir / "plain");
    // Cuts at the first NUL to drop the block padding; with no NUL the whole text is kept.
    answer.document = plain.substr(0, plain.find('\0'));
    return answer;
}

std::string TicketOf(const TicketAnswer& answer) {
    pugi::xml_document document;
    // An unparseable document or a status other than "0" gives an empty ticket, which callers test
    // with ticket.empty().
    if (!document.load_string(answer.document.c_str())) return std::string();
    const pugi::xml_node response = document.child("ticket-response");
    if (std::string(response.attribute("status").value()) != "0") return std::string();
    return response.child("ticket").text().get();
}

}  // namespace wendra::test
