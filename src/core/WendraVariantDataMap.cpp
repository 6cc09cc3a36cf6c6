/*
 * Looks up variants by exact name, with string_view lookup and no temporary string, and creates
 * missing ones, handing out pointers to heap entries that the map keeps owning.
 */
#include "core/WendraVariantDataMap.h"

namespace wendra {

CWendraVariantData* CWendraVariantDataMap::Find(std::string_view name) {
    auto it = variants_.find(name);
    return it == variants_.end() ? nullptr : it->second.get();
}

const CWendraVariantData* CWendraVariantDataMap::Find(std::string_view name) const {
    auto it = variants_.find(name);
    return it == variants_.end() ? nullptr : it->second.get();
}

CWendraVariantData& CWendraVariantDataMap::FindOrAdd(std::string_view name) {
    if (CWendraVariantData* found = Find(name)) return *found;
    auto variant = std::make_unique<CWendraVariantData>(std::string(name));
    // Taken before the move: the unique_ptr is emptied, but the object keeps its address.
    CWendraVariantData& added = *variant;
    variants_.emplace(std::string(name), std::move(variant));
    return added;
}

}  // namespace wendra
