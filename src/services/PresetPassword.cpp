/*
 * Turns a password into the hex text of the -E option and back. Both directions build the same
 * Blowfish cipher from a key text assembled at run time, then encipher or decipher whole 8-byte
 * blocks in ECB mode. Enciphering zero-pads the password's bytes and writes uppercase hex;
 * deciphering checks the hex form first, cuts the plain bytes at the first zero byte and accepts
 * only UTF-8.
 */
#include "services/PresetPassword.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "util/Blowfish.h"
#include "util/HexCoding.h"
#include "util/TextConversion.h"

namespace wendra {

namespace {

// The key's text is put together from its pieces at run time.
std::string PresetPasswordKey() {
    const unsigned first = 0x5E1A7C3Bu;
    const unsigned second = 0x9D24F068u;
    const char* const third = "41725803196";
    const int fourth = 52917;
    char text[64];
    std::snprintf(text, sizeof text, "%X%X%s%d", first, second, third, fourth);
    return text;
}

bool MakeCipher(CBlowfish& cipher) {
    // The key text is read as hex digits into the key's bytes; when SetKey fails, enciphering
    // returns empty and deciphering returns false.
    return cipher.SetKey(HexToBytes(PresetPasswordKey()));
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string EncipherPresetPassword(std::string_view password) {
    CBlowfish cipher;
    if (password.empty() || !MakeCipher(cipher)) return {};
    // Rounds up to whole blocks: a 10-byte password gives (10 + 7) / 8 * 8 = 16 bytes, six of them
    // zero padding.
    const std::size_t padded =
        (password.size() + CBlowfish::kBlockSize - 1) / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
    std::vector<std::uint8_t> bytes(padded, 0);
    std::copy(password.begin(), password.end(), bytes.begin());
    if (!cipher.EncryptEcb(bytes.data(), bytes.data(), bytes.size())) return {};
    return ToHexUpper(bytes);
}

bool DecipherPresetPassword(std::string_view hexValue, std::string& password) {
    // Two hex digits per byte, whole 8-byte blocks; the lenient hex reader would take anything.
    if (hexValue.empty() || hexValue.size() % (2 * CBlowfish::kBlockSize) != 0 ||
        !std::all_of(hexValue.begin(), hexValue.end(), IsHexDigit)) {
        return false;
    }
    CBlowfish cipher;
    if (!MakeCipher(cipher)) return false;
    std::vector<std::uint8_t> bytes = HexToBytes(hexValue);
    if (!cipher.DecryptEcb(bytes.data(), bytes.data(), bytes.size())) return false;
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // Without a zero byte, the whole deciphered buffer is the text.
    const std::string_view text(begin, std::find(begin, begin + bytes.size(), '\0') - begin);
    // Checked before the assignment, so every failure leaves the caller's password as it was.
    if (!IsValidUtf8(text)) return false;
    password.assign(text);
    return true;
}

}  // namespace wendra
