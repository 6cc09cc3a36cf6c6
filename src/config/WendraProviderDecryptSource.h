#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/DataProviderSource.h"

namespace wendra {

// Deciphers (Blowfish-ECB) and inflates (zlib) the bytes of an inner source, both layers behind
// a 4-byte little-endian length.
class CWendraProviderDecryptSource : public CDataProviderSource {
public:
    // keyText: the key as hexadecimal text (32 digits for the built-in configuration).
    CWendraProviderDecryptSource(std::unique_ptr<CDataProviderSource> inner, std::string keyText);
    ~CWendraProviderDecryptSource() override;

    bool Open() override;
    bool Close() override;
    // Runs the decryption; the inner source is closed afterwards, whatever the outcome.
    bool GetData(std::span<const std::uint8_t>& data) override;

private:
    std::unique_ptr<CDataProviderSource> inner_;
    std::vector<std::uint8_t> output_;
    bool hasOutput_ = false;
    std::string keyText_;
};

}  // namespace wendra
