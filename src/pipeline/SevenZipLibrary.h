#pragma once

#include <filesystem>
#include <string>

#include "pipeline/SevenZipInterfaces.h"

namespace wendra {

// Where Debian's p7zip-full installs 7-Zip's format and codec library.
inline constexpr const char* kSevenZipLibraryPath = "/usr/lib/p7zip/7z.so";

// 7-Zip's library, loaded into the process once per path and never unloaded (its objects and
// threads may outlive any scope of ours). Only the build whose interface layout we declare is
// accepted: an IUnknown without a virtual destructor and version 26.02.
class SevenZipLibrary {
public:
    static constexpr std::uint32_t kInterfaceType = 0;
    static constexpr std::uint32_t kVersion = 0x001A0002;

    // The loaded library, or nullptr with the reason in `error` (missing file, not 7-Zip, another
    // version). Thread-safe; a failed load is tried again on the next call.
    static const SevenZipLibrary* Load(const std::filesystem::path& path, std::string& error);

    SevenZipLibrary(const SevenZipLibrary&) = delete;
    SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

    // A new 7z format handler; the caller owns one reference.
    HRESULT CreateArchive(sevenzip::IInArchive** archive) const;
    // Frees what a property value holds (strings) and empties it.
    void ClearVariant(sevenzip::PROPVARIANT& value) const;

private:
    struct Key {};

public:
    explicit SevenZipLibrary(Key) {}

private:
    static bool Bind(void* handle, SevenZipLibrary& library, std::string& error);

    sevenzip::CreateObjectFunc createObject_ = nullptr;
    sevenzip::VariantClearFunc variantClear_ = nullptr;
};

}  // namespace wendra
