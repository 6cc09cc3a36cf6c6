#pragma once

#include <cstdint>

#include "pipeline/SevenZipInterfaces.h"
#include "pipeline/SevenZipLibrary.h"

namespace wendra {

// Owns one 7z format handler of the library: the one place that calls into 7-Zip's objects.
// Closes and releases it when it goes.
class SevenZipArchive {
public:
    SevenZipArchive() = default;
    ~SevenZipArchive() { Reset(); }
    SevenZipArchive(const SevenZipArchive&) = delete;
    SevenZipArchive& operator=(const SevenZipArchive&) = delete;

    HRESULT Create(const SevenZipLibrary& library);
    // The memory the handler's decoders may take ("memuse"); before Open. E_NOINTERFACE when the
    // handler takes no settings.
    HRESULT SetMemoryLimit(std::uint64_t bytes);
    // The archive must begin at the start of the stream.
    HRESULT Open(sevenzip::IInStream& stream, sevenzip::IArchiveOpenCallback& callback);
    std::uint32_t ItemCount();
    HRESULT GetProperty(std::uint32_t index, sevenzip::PROPID id, sevenzip::PROPVARIANT& value);
    // Extracts every item.
    HRESULT Extract(sevenzip::IArchiveExtractCallback& callback);
    // Closes and releases the handler, which drops its references to our stream and callbacks.
    void Reset();

private:
    sevenzip::IInArchive* archive_ = nullptr;
    bool open_ = false;
};

}  // namespace wendra
