#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "util/IMD5Callback.h"

namespace wendra {

// The MD5 message digest (RFC 1321) of a file, as 32 lowercase hexadecimal digits.
class MD5Digest {
public:
    // The file is read in large blocks but hashed, and the callback asked, per 1024 bytes; when the
    // callback answers false reading stops and the digest covers the bytes read so far. A file that
    // cannot be opened or read to its end gives the empty text. `callback` may be null.
    std::string DigestFile(const std::filesystem::path& path, IMD5Callback* callback);

    // The digest of bytes in memory (the signature of the ticket request).
    static std::array<std::uint8_t, 16> DigestBytes(std::span<const std::uint8_t> bytes);

    static constexpr std::size_t kPieceSize = 1024;

    // A digest over bytes that arrive in pieces: Init, Update as often as needed, FinalText.
    void Init();
    void Update(const std::uint8_t* data, std::size_t length);
    // Ends the digest and gives it as text; Init starts the next one.
    std::string FinalText();

private:
    void Final();

    std::uint32_t state_[4] = {};
    std::uint64_t bitCount_ = 0;
    std::uint8_t block_[64] = {};
    std::uint8_t digest_[16] = {};
    std::string digestText_;
};

}  // namespace wendra
