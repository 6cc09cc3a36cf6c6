#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "util/Blowfish.h"

namespace wendra::publish {

// Writes the encrypted form of a file that the client decrypts: the 8-byte vector, then the
// Blowfish-CBC cipher text of the file followed by 1 to 8 padding bytes whose value is their
// count. The file is streamed in pieces of a fixed size; the output appears under its name only
// once it is complete and on disk.
class FileEncrypter {
public:
    static constexpr std::size_t kPieceSize = 1024 * 1024;

    static bool Encrypt(const std::filesystem::path& in, const std::filesystem::path& out,
                        std::span<const std::uint8_t> key, const CBlowfish::Vector& vector,
                        std::uint64_t& outSize, std::string& reason);
};

}  // namespace wendra::publish
