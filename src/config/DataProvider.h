#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "config/DataProviderReader.h"

namespace wendra {

// Owns an array of readers.
class CDataProvider {
public:
    CDataProvider() = default;
    virtual ~CDataProvider();
    CDataProvider(const CDataProvider&) = delete;
    CDataProvider& operator=(const CDataProvider&) = delete;

protected:
    // Appends the reader and returns its index.
    int AddReader(std::unique_ptr<CDataProviderReader> reader);
    // nullptr for an index outside the array.
    CDataProviderReader* GetReader(int index) const;
    void RemoveAllReaders() { readers_.clear(); }

private:
    std::vector<std::unique_ptr<CDataProviderReader>> readers_;
};

}  // namespace wendra
