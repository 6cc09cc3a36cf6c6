/*
 * Deciphers ticket request bodies and enciphers ticket answers with Blowfish in CBC mode under the
 * request key. A request is opened with the vector taken from its URL; the answer is sealed with
 * that vector's bytes reversed, so neither side has to send the answer's vector. Each call builds
 * a fresh cipher from the hex key text.
 */
#include "TicketEnvelope.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ServerKeys.h"
#include "util/HexCoding.h"

namespace wendra::refserver {
namespace {

CBlowfish RequestCipher() {
    CBlowfish cipher;
    cipher.SetKey(HexToBytes(kRequestKeyHex));
    return cipher;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool TicketEnvelope::ParseVector(std::string_view hex, CBlowfish::Vector& vector) {
    // Two hex digits per block byte, 16 digits for Blowfish's 8-byte block; the digit check makes
    // sure HexToBytes gets only valid input.
    if (hex.size() != 2 * CBlowfish::kBlockSize || !std::all_of(hex.begin(), hex.end(), IsHexDigit))
        return false;
    const std::vector<std::uint8_t> bytes = HexToBytes(hex);
    std::copy(bytes.begin(), bytes.end(), vector.begin());
    return true;
}

bool TicketEnvelope::OpenRequest(std::string_view body, const CBlowfish::Vector& vector, std::string& text) {
    // CBC works on whole blocks only, so a body that is empty or cut short is refused before
    // deciphering.
    if (body.empty() || body.size() % CBlowfish::kBlockSize != 0) return false;
    std::vector<std::uint8_t> plain(body.size());
    const CBlowfish cipher = RequestCipher();
    if (!cipher.DecryptBlocks(reinterpret_cast<const std::uint8_t*>(body.data()), plain.data(), plain.size(),
                              vector, CBlowfish::eCBC))
        return false;
    // The text ends at the first zero byte, which drops the zero padding; without a zero byte all
    // deciphered bytes are kept.
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    text.assign(plain.begin(), end);
    return true;
}

std::string TicketEnvelope::SealAnswer(std::string_view text, const CBlowfish::Vector& requestVector) {
    // Rounds up to the next whole block and always adds at least one zero byte: 7 bytes of text
    // give an 8-byte buffer, 8 bytes give 16.
    std::vector<std::uint8_t> buffer((text.size() / CBlowfish::kBlockSize + 1) * CBlowfish::kBlockSize, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    CBlowfish::Vector chain = requestVector;
    std::reverse(chain.begin(), chain.end());
    const CBlowfish cipher = RequestCipher();
    // Enciphers the buffer in place with the reversed vector.
    cipher.EncryptCbc(buffer.data(), buffer.data(), buffer.size(), chain);
    return std::string(buffer.begin(), buffer.end());
}

}  // namespace wendra::refserver
