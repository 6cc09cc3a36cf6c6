#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "config/DataProviderSource.h"

namespace wendra {

// A document read from a file; stands in for a built-in document (WENDRA_CONFIG).
class CDataProviderFileSource : public CDataProviderSource {
public:
    // Larger files are refused: the documents are a few kilobytes.
    static constexpr std::uint64_t kMaxSize = 64ULL * 1024 * 1024;

    explicit CDataProviderFileSource(std::filesystem::path path);

    bool Open() override;
    bool Close() override;
    bool GetData(std::span<const std::uint8_t>& data) override;

    const std::filesystem::path& GetPath() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<std::uint8_t> bytes_;
    bool open_ = false;
};

}  // namespace wendra
