#pragma once

#include <string>

namespace wendra::test {

// Blowfish-CBC encryption by OpenSSL's own library, loaded at run time, with the key length set to
// the key's: `openssl enc` cuts every key to 16 bytes ("hex string is too long, ignoring excess"),
// so it cannot make files for longer keys. With `pad` the plain text gets PKCS#5 padding, as
// `openssl enc` adds it; without, it must be whole blocks. Throws when the library fails.
std::string LibcryptoBlowfishCbc(const std::string& key, const std::string& iv, const std::string& plain,
                                 bool pad);

}  // namespace wendra::test
