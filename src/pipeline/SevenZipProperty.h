#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/SevenZipArchive.h"
#include "pipeline/SevenZipInterfaces.h"
#include "pipeline/SevenZipLibrary.h"

namespace wendra {

// One property value read from 7-Zip, freed through the library when it goes.
class SevenZipProperty {
public:
    explicit SevenZipProperty(const SevenZipLibrary& library) : library_(library) {}
    ~SevenZipProperty() { library_.ClearVariant(value_); }
    SevenZipProperty(const SevenZipProperty&) = delete;
    SevenZipProperty& operator=(const SevenZipProperty&) = delete;

    // Reads an item's property; false when 7-Zip fails (the value is then empty).
    bool Read(SevenZipArchive& archive, std::uint32_t index, sevenzip::PROPID id);

    bool Empty() const { return value_.vt == sevenzip::VT_EMPTY; }
    std::optional<bool> Bool() const;
    std::optional<std::uint32_t> UInt32() const;
    // VT_UI4 or VT_UI8.
    std::optional<std::uint64_t> UInt64() const;
    // 100 ns units since 1601-01-01 UTC.
    std::optional<std::uint64_t> FileTime() const;
    // A string's UTF-16 code units (the library keeps one per wchar_t).
    std::optional<std::u16string> Utf16() const;

private:
    const SevenZipLibrary& library_;
    sevenzip::PROPVARIANT value_;
};

}  // namespace wendra
