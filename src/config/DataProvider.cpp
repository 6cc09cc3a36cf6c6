/*
 * Holds the readers in an owning vector and hands out plain pointers by the index AddReader
 * returned; an index stays valid until RemoveAllReaders clears the vector.
 */
#include "config/DataProvider.h"

namespace wendra {

CDataProvider::~CDataProvider() = default;

int CDataProvider::AddReader(std::unique_ptr<CDataProviderReader> reader) {
    readers_.push_back(std::move(reader));
    return static_cast<int>(readers_.size()) - 1;
}

CDataProviderReader* CDataProvider::GetReader(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= readers_.size()) return nullptr;
    return readers_[static_cast<std::size_t>(index)].get();
}

}  // namespace wendra
