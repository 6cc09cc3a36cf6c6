#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/DecryptFailure.h"
#include "pipeline/IDecryptCallback.h"

namespace wendra {

// The piece size the worker decrypts with: 2000 blocks of 8000 bytes.
inline constexpr std::size_t kDecryptBufferSize = 16000000;

// Whether the plain text is synced before it takes the destination's name, or whether the caller
// syncs it later (SyncFile) and keeps the source until then, so that the disk writes back the
// file while the caller goes on (the source stays the resume point if the machine goes down).
enum class DecryptSync { kBeforeNaming, kLeftToCaller };

// The MD5 digest of the plain text, computed on a thread of its own as the pieces come out of the
// cipher, so that the file is verified the moment it is complete and never read again for it.
struct DecryptDigest {
    // Decides from the digest whether the plain text may take the destination's name; empty
    // accepts every digest.
    std::function<bool(const std::string& digest)> accept;
    // Set once the whole plain text went through the digest: 32 lowercase hexadecimal digits.
    std::string text;
};

// Deciphers a downloaded file into `destinationPath`. The source holds an 8-byte CBC vector and
// then Blowfish-CBC cipher text whose plain text ends in padding: its last byte gives the padding
// length, 1 to 8. `keyHex` holds the key as hexadecimal digits (1 to 20 bytes; an odd last digit
// is ignored). The file is deciphered in pieces of `bufferSize` bytes (a multiple of 8000; 0 means
// 64000), each with a freshly keyed cipher and the chain carried on, and the padding is removed
// once at the end.
//
// True once the plain text is written (and with kBeforeNaming synced) under the destination's
// name, which it replaces. False, with the destination left as it was and the source untouched, for
// a buffer size that is not a multiple of 8000, an empty or too long key, a source that cannot be
// read or is no valid cipher file (shorter than 16 bytes, cipher text not a multiple of 8 bytes,
// padding length outside 1 to 8), a destination that cannot be written, when `callback` (may
// be null) answers false, and when `digest` (may be null) does not accept the plain text's digest.
// `failure` (may be null) then gets why, with the errno of the read or write that failed; after
// success it is kNone.
bool DecryptFile(const std::filesystem::path& sourcePath, std::string_view keyHex,
                 const std::filesystem::path& destinationPath, std::size_t bufferSize = kDecryptBufferSize,
                 IDecryptCallback* callback = nullptr, DecryptSync sync = DecryptSync::kBeforeNaming,
                 DecryptDigest* digest = nullptr, DecryptFailure* failure = nullptr);

}  // namespace wendra
