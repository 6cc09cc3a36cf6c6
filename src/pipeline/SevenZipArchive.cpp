/*
 * Manages one 7z handler obtained from the library. Create drops any earlier handler before asking
 * for a new one. SetMemoryLimit is meant to come before Open, and ItemCount, GetProperty and
 * Extract then work on the opened archive. While no handler exists, each call returns E_FAIL, or
 * zero items. Reset calls Close only on a handler whose Open succeeded, then releases it.
 */
#include "pipeline/SevenZipArchive.h"

#include <cstring>
#include <limits>

// The handler's dynamic type is 7-Zip's own class, unknown to our type information: the
// sanitizer's vptr check would report every call through our declarations.
#define WENDRA_CALLS_7ZIP __attribute__((no_sanitize("vptr")))

namespace wendra {

using namespace sevenzip;

HRESULT SevenZipArchive::Create(const SevenZipLibrary& library) {
    // Releasing first keeps a second Create from leaking the earlier handler's reference.
    Reset();
    return library.CreateArchive(&archive_);
}

WENDRA_CALLS_7ZIP HRESULT SevenZipArchive::SetMemoryLimit(std::uint64_t bytes) {
    if (archive_ == nullptr) return E_FAIL;
    void* object = nullptr;
    // QueryInterface adds a reference to the settings interface; it is released right after
    // SetProperties, whatever the result.
    if (archive_->QueryInterface(ISetProperties::kIid, &object) != S_OK || object == nullptr)
        return E_NOINTERFACE;
    auto* settings = static_cast<ISetProperties*>(object);
    const wchar_t* const names[] = {L"memuse"};
    PROPVARIANT value;
    value.vt = VT_UI8;
    std::memcpy(value.value, &bytes, sizeof bytes);
    const HRESULT result = settings->SetProperties(names, &value, 1);
    settings->Release();
    return result;
}

WENDRA_CALLS_7ZIP HRESULT SevenZipArchive::Open(IInStream& stream, IArchiveOpenCallback& callback) {
    if (archive_ == nullptr) return E_FAIL;
    // A maximum start offset of zero means the archive is looked for only at offset 0 of the
    // stream.
    const std::uint64_t maxCheckStart = 0;
    const HRESULT result = archive_->Open(&stream, &maxCheckStart, &callback);
    open_ = result == S_OK;
    return result;
}

WENDRA_CALLS_7ZIP std::uint32_t SevenZipArchive::ItemCount() {
    std::uint32_t count = 0;
    if (archive_ == nullptr || archive_->GetNumberOfItems(&count) != S_OK) return 0;
    return count;
}

WENDRA_CALLS_7ZIP HRESULT SevenZipArchive::GetProperty(std::uint32_t index, PROPID id, PROPVARIANT& value) {
    if (archive_ == nullptr) return E_FAIL;
    return archive_->GetProperty(index, id, &value);
}

WENDRA_CALLS_7ZIP HRESULT SevenZipArchive::Extract(IArchiveExtractCallback& callback) {
    if (archive_ == nullptr) return E_FAIL;
    // A null index list, with the count set to the largest 32-bit value, asks for all items; the 0
    // asks for extraction rather than testing.
    return archive_->Extract(nullptr, std::numeric_limits<std::uint32_t>::max(), 0, &callback);
}

WENDRA_CALLS_7ZIP void SevenZipArchive::Reset() {
    if (archive_ == nullptr) return;
    // Close only follows a successful Open, and open_ is cleared so a later Reset does not close
    // again.
    if (open_) archive_->Close();
    open_ = false;
    archive_->Release();
    archive_ = nullptr;
}

}  // namespace wendra
