#pragma once

#include <cstdint>
#include <span>

namespace wendra {

// Delivers the bytes of one document.
class CDataProviderSource {
public:
    virtual ~CDataProviderSource() = default;
    CDataProviderSource() = default;
    CDataProviderSource(const CDataProviderSource&) = delete;
    CDataProviderSource& operator=(const CDataProviderSource&) = delete;

    // Makes the bytes available.
    virtual bool Open() = 0;
    // Releases what Open or GetData made available.
    virtual bool Close() = 0;
    // The document's bytes; they stay valid until Close or the next GetData.
    virtual bool GetData(std::span<const std::uint8_t>& data) = 0;
};

}  // namespace wendra
