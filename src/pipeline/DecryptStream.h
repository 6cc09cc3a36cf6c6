#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/DecryptFailure.h"
#include "util/Blowfish.h"

namespace wendra {

class CDigestRing;
class CPlainOutput;

// A cipher file's key from its hexadecimal form: 1 to 20 bytes; empty when it is no such key.
std::vector<std::uint8_t> CipherKeyFromHex(std::string_view keyHex);

// Reads exactly `size` bytes of a cipher file at `offset`. On failure `failure` gets the read's
// errno, or kBadLength when the file ends first (it became shorter than it was).
bool ReadCipherAt(int fd, void* data, std::size_t size, std::uint64_t offset, DecryptFailure& failure);

// Deciphers Blowfish-CBC cipher text, read piece by piece from a source file, into a file without
// a name beside its destination, while the plain text's MD5 digest follows on a thread of its own.
// Pieces come in order and may have any length in whole blocks; the last one ends the text, and
// its last block carries the padding. Only Link gives the output the destination's name: a
// stream dropped before that leaves nothing behind.
class CDecryptStream {
public:
    CDecryptStream();
    ~CDecryptStream();
    CDecryptStream(const CDecryptStream&) = delete;
    CDecryptStream& operator=(const CDecryptStream&) = delete;

    // Prepares the output beside `destination`. `key` is the cipher's key as bytes, `chain` the
    // vector stored before the cipher text; `expectedLength` (of the cipher text) only sizes the
    // memory. False when the key or the output cannot be had.
    bool Begin(const std::filesystem::path& destination, std::span<const std::uint8_t> key,
               const CBlowfish::Vector& chain, std::uint64_t expectedLength, bool digest);
    // Deciphers the `length` cipher bytes (whole blocks) that follow those done so far, read from
    // `sourceFd` where they are in the source: behind its 8-byte vector. `last`: they end the text.
    bool Decrypt(int sourceFd, std::size_t length, bool last);
    // Cipher bytes deciphered so far.
    std::uint64_t Done() const { return done_; }
    // After the last piece: the plain text is complete, without its padding. `digest` gets the
    // digest's 32 lowercase hexadecimal digits (empty without a digest). False for a padding length
    // outside 1 to 8 or a write that failed.
    bool Finish(std::string& digest);
    // The plain text reaches the disk.
    bool Sync();
    // Gives the output the destination's name, replacing what has it; false when that fails.
    bool Link();
    // Why the first call that gave false failed.
    const DecryptFailure& Failure() const { return failure_; }

private:
    bool Fail(DecryptFailure failure);

    CBlowfish cipher_;
    CBlowfish::Vector chain_{};
    CBlowfish::Vector lastPlain_{};
    std::unique_ptr<CPlainOutput> output_;
    std::unique_ptr<CDigestRing> ring_;
    std::uint64_t done_ = 0;
    std::uint64_t sequence_ = 0;  // chunks handed to the ring
    bool ended_ = false;
    bool failed_ = false;
    DecryptFailure failure_;
};

}  // namespace wendra
