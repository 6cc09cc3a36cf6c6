#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/WendraVariantData.h"

namespace wendra {

// Variant name (exact, case-sensitive) → variant data, plus the current entry.
// Entries are never removed before the map goes, so pointers to them stay valid.
class CWendraVariantDataMap {
public:
    CWendraVariantData* Find(std::string_view name);
    const CWendraVariantData* Find(std::string_view name) const;
    // The entry of that name, created empty when it is missing.
    CWendraVariantData& FindOrAdd(std::string_view name);

    CWendraVariantData* GetCurrent() const { return current_; }
    void SetCurrent(CWendraVariantData* variant) { current_ = variant; }
    std::size_t GetSize() const { return variants_.size(); }

private:
    std::map<std::string, std::unique_ptr<CWendraVariantData>, std::less<>> variants_;
    CWendraVariantData* current_ = nullptr;
};

}  // namespace wendra
