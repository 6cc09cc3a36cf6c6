#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wendra::publish {

// The binding byte form of a configuration document: 4-byte little-endian length N, Blowfish-ECB
// (the configuration key) over N rounded up to 8; inside, 4-byte little-endian length M and a
// zlib stream of M bytes.
class ConfigPacker {
public:
    // Packs the bytes of an XML document; false with a reason when they are not a well-formed
    // document or cannot be packed.
    static bool Pack(const std::vector<std::uint8_t>& xml, std::vector<std::uint8_t>& blob,
                     std::string& reason);
    // The document's bytes back from a blob; false with a reason when the blob is damaged.
    static bool Unpack(const std::vector<std::uint8_t>& blob, std::vector<std::uint8_t>& xml,
                       std::string& reason);

    // File forms of the two: read, convert, write the output atomically.
    static bool PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                         std::string& reason);
    static bool UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                           std::string& reason);
};

}  // namespace wendra::publish
