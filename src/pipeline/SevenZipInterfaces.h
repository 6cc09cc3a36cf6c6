/*
 * Declares, in C++, the parts of 7-Zip's COM-style plugin interface that extraction calls, so that
 * the library's objects can be used through these classes without its headers. GUIDs identify
 * interfaces, and each interface class carries its own id together with a compile-time Implements
 * check that also accepts its bases. An object implementing the most derived interface can
 * therefore answer QueryInterface for every id along its chain. PROPVARIANT and the property,
 * mode, result and seek constants are the values passed through these calls. The three
 * function-pointer types describe the library's exported entry points, which are looked up at run
 * time.
 */
#pragma once

// Our own minimal declarations of the parts of 7-Zip's plugin interface that the extraction uses.
// Layouts follow the library built for Linux (7-Zip 26.02): IUnknown without a virtual destructor,
// 32-bit HRESULT and ULONG, 64-bit unsigned long for UInt64, 16-byte PROPVARIANT.

#include <cstdint>

#include "pipeline/SevenZipResult.h"

namespace wendra::sevenzip {

using ULONG = std::uint32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

// Field order and widths follow the usual 16-byte GUID layout, so the library's exported ids can
// be compared with these field by field.
struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
// The library reads and writes GUIDs through pointers, so any padding or size change would make
// every id comparison and CreateObject call wrong.
static_assert(sizeof(GUID) == 16);

// A field-by-field loop rather than memcmp keeps this usable in the constexpr Implements checks.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

// 7-Zip's interface ids: {23170F69-40C1-278A-0000-00gg00ii0000} for group gg, interface ii.
constexpr GUID MakeIid(std::uint8_t group, std::uint8_t id) {
    // For example, MakeIid(0x03, 0x01) gives data4 {0, 0, 0, 3, 0, 1, 0, 0}, the id used below for
    // ISequentialInStream.
    return {0x23170F69u, 0x40C1u, 0x278Au, {0, 0, 0, group, 0, id, 0, 0}};
}

inline constexpr GUID kIidUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The 7z format handler.
inline constexpr GUID kClsid7zHandler = {
    0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0, 0}};

// Variant types and the property value: the type at offset 0, the value at offset 8.
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_FILETIME = 64;

// Default-initialised to VT_EMPTY with zeroed bytes, so a value handed to the library starts empty
// and can be cleared safely afterwards.
struct PROPVARIANT {
    VARTYPE vt = VT_EMPTY;
    std::uint16_t reserved[3] = {0, 0, 0};
    // The three reserved words fill bytes 2 to 7, so alignas(8) places the value at offset 8 and
    // the whole struct at 16 bytes, matching the library's layout.
    alignas(8) unsigned char value[8] = {};
};
// A 64-bit value is copied out of `value` with memcpy by callers; a different size or offset would
// read the wrong bytes.
static_assert(sizeof(PROPVARIANT) == 16);

// Item properties.
inline constexpr PROPID kpidPath = 3;
inline constexpr PROPID kpidIsDir = 6;
inline constexpr PROPID kpidSize = 7;
inline constexpr PROPID kpidAttrib = 9;
inline constexpr PROPID kpidMTime = 12;
inline constexpr PROPID kpidEncrypted = 15;
inline constexpr PROPID kpidIsAnti = 21;
inline constexpr PROPID kpidMethod = 22;
inline constexpr PROPID kpidBlock = 27;

// Module properties answered by GetModuleProp.
inline constexpr PROPID kModulePropInterfaceType = 0;
inline constexpr PROPID kModulePropVersion = 1;

// Extraction modes and per-item results.
inline constexpr std::int32_t kAskModeExtract = 0;
inline constexpr std::int32_t kOpResultOk = 0;
inline constexpr std::int32_t kOpResultUnsupportedMethod = 1;
inline constexpr std::int32_t kOpResultDataError = 2;
inline constexpr std::int32_t kOpResultCrcError = 3;

// Stream seek origins.
inline constexpr std::uint32_t kSeekSet = 0;
inline constexpr std::uint32_t kSeekCurrent = 1;
inline constexpr std::uint32_t kSeekEnd = 2;

// The interfaces. Each knows its id and answers Implements for itself and its bases, so an
// object can answer QueryInterface for the whole chain. The destructors are protected and not
// virtual: the library's vtables have no destructor slot, and nobody deletes through them.
class IUnknown {
public:
    // A reference rather than a copy; comparisons through `const GUID&` treat it the same as the
    // value ids of the derived interfaces.
    static constexpr const GUID& kIid = kIidUnknown;
    static constexpr bool Implements(const GUID& iid) { return iid == kIid; }

    virtual HRESULT QueryInterface(const GUID& iid, void** object) noexcept = 0;
    virtual ULONG AddRef() noexcept = 0;
    virtual ULONG Release() noexcept = 0;

protected:
    // Protected, so a pointer to the interface cannot be deleted; lifetime goes only through
    // AddRef and Release.
    ~IUnknown() = default;
};

class ISequentialInStream : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x03, 0x01);
    // Each Implements delegates to its direct base, so ISequentialInStream answers both its own id
    // and IUnknown's.
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    virtual HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processedSize) noexcept = 0;

protected:
    ~ISequentialInStream() = default;
};

class ISequentialOutStream : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x03, 0x02);
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    virtual HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processedSize) noexcept = 0;

protected:
    ~ISequentialOutStream() = default;
};

class IInStream : public ISequentialInStream {
public:
    static constexpr GUID kIid = MakeIid(0x03, 0x03);
    // Checks IInStream, then ISequentialInStream, then IUnknown: a seekable stream can be queried
    // as a plain sequential one.
    static constexpr bool Implements(const GUID& iid) {
        return iid == kIid || ISequentialInStream::Implements(iid);
    }

    virtual HRESULT Seek(std::int64_t offset, std::uint32_t seekOrigin,
                         std::uint64_t* newPosition) noexcept = 0;

protected:
    ~IInStream() = default;
};

class IProgress : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x00, 0x05);
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    virtual HRESULT SetTotal(std::uint64_t total) noexcept = 0;
    // The library passes the completed amount by pointer.
    virtual HRESULT SetCompleted(const std::uint64_t* completeValue) noexcept = 0;

protected:
    ~IProgress() = default;
};

class IArchiveOpenCallback : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x06, 0x10);
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    // Either count may be passed as a null pointer when the library does not know it.
    virtual HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept = 0;
    virtual HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) noexcept = 0;

protected:
    ~IArchiveOpenCallback() = default;
};

class IArchiveExtractCallback : public IProgress {
public:
    static constexpr GUID kIid = MakeIid(0x06, 0x20);
    // Derives from IProgress, so the chain here is IArchiveExtractCallback, IProgress, IUnknown,
    // and the callback also receives SetTotal and SetCompleted.
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IProgress::Implements(iid); }

    virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream** outStream,
                              std::int32_t askExtractMode) noexcept = 0;
    virtual HRESULT PrepareOperation(std::int32_t askExtractMode) noexcept = 0;
    virtual HRESULT SetOperationResult(std::int32_t opRes) noexcept = 0;

protected:
    ~IArchiveExtractCallback() = default;
};

class IInArchive : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x06, 0x60);
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    // The handler reads headers through `stream` and reports progress to `openCallback`.
    virtual HRESULT Open(IInStream* stream, const std::uint64_t* maxCheckStartPosition,
                         IArchiveOpenCallback* openCallback) noexcept = 0;
    virtual HRESULT Close() noexcept = 0;
    virtual HRESULT GetNumberOfItems(std::uint32_t* numItems) noexcept = 0;
    virtual HRESULT GetProperty(std::uint32_t index, PROPID propID, PROPVARIANT* value) noexcept = 0;
    // `testMode` nonzero asks for decoding without output; items are chosen by index through
    // `indices`.
    virtual HRESULT Extract(const std::uint32_t* indices, std::uint32_t numItems, std::int32_t testMode,
                            IArchiveExtractCallback* extractCallback) noexcept = 0;
    virtual HRESULT GetArchiveProperty(PROPID propID, PROPVARIANT* value) noexcept = 0;
    virtual HRESULT GetNumberOfProperties(std::uint32_t* numProps) noexcept = 0;
    virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR* name, PROPID* propID,
                                    VARTYPE* varType) noexcept = 0;
    virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t* numProps) noexcept = 0;
    virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR* name, PROPID* propID,
                                           VARTYPE* varType) noexcept = 0;

protected:
    ~IInArchive() = default;
};

// Handler settings by name ("memuse": the memory its decoders may take).
class ISetProperties : public IUnknown {
public:
    static constexpr GUID kIid = MakeIid(0x06, 0x03);
    static constexpr bool Implements(const GUID& iid) { return iid == kIid || IUnknown::Implements(iid); }

    // Names and values are parallel arrays of `numProps` entries.
    virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                  std::uint32_t numProps) noexcept = 0;

protected:
    ~ISetProperties() = default;
};

// The library's exported functions.
using CreateObjectFunc = HRESULT (*)(const GUID* clsid, const GUID* iid, void** outObject);
using GetModulePropFunc = HRESULT (*)(PROPID propID, PROPVARIANT* value);
using VariantClearFunc = HRESULT (*)(PROPVARIANT* value);

}  // namespace wendra::sevenzip
