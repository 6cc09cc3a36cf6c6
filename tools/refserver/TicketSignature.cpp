/*
 * Computes a ticket request's signature as the OpenSSL MD5 digest enciphered in ECB mode under the
 * signature key, and compares signatures without regard to hex case. An empty expected signature
 * matches nothing.
 */
#include "TicketSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "ServerKeys.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"

namespace wendra::refserver {

std::string TicketSignature(std::string_view signedText) {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    // A failed digest, or one not 16 bytes long, yields an empty string, so the request can never
    // be accepted.
    if (EVP_Digest(signedText.data(), signedText.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest.size())
        return std::string();
    CBlowfish cipher;
    cipher.SetKey(HexToBytes(kSignatureKeyHex));
    cipher.EncryptEcb(digest.data(), digest.data(), digest.size());
    return ToHexUpper(digest);
}

bool SignatureMatches(std::string_view expected, std::string_view given) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return !expected.empty() && expected.size() == given.size() &&
           std::equal(expected.begin(), expected.end(), given.begin(),
                      [&](char a, char b) { return upper(a) == upper(b); });
}

}  // namespace wendra::refserver
