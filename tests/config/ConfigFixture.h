#pragma once

// Helpers shared by the configuration and core tests: configuration documents packed in the
// program's encrypted format, written where WENDRA_CONFIG could name them.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/WendraProvider.h"
#include "support/TempDir.h"
#include "util/HexCoding.h"
#include "util/TransformChain.h"

namespace wendra::test {

inline std::vector<std::uint8_t> SealConfiguration(
    std::string_view xml, std::string_view keyHex = CWendraProvider::kConfigurationKey) {
    CTransformChain chain(eCompress, eEncrypt);
    chain.SetKey(HexToBytes(keyHex));
    std::vector<std::uint8_t> sealed;
    if (!chain.Run(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size(), sealed))
        throw std::runtime_error("packing the configuration failed");
    return sealed;
}

inline std::filesystem::path WriteBytes(const TempDir& dir, const std::string& name,
                                        const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir / name;
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

inline std::filesystem::path WriteSealedConfiguration(const TempDir& dir, std::string_view xml,
                                                      const std::string& name = "configuration.bin") {
    return WriteBytes(dir, name, SealConfiguration(xml));
}

// A document of global properties (name, value), wrapped in root; `extra` goes inside the root.
inline std::string ConfigurationXml(std::string_view inner) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    xml.append(inner);
    xml.append("\n</root>\n");
    return xml;
}

}  // namespace wendra::test
