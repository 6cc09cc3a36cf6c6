#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/DataProviderSource.h"

namespace wendra {

// A document compiled into the executable (see util/ResourceTable.h).
class CDataProviderResourceSource : public CDataProviderSource {
public:
    static constexpr const char* kResourceType = "XML";

    explicit CDataProviderResourceSource(std::uint16_t id);
    explicit CDataProviderResourceSource(std::string name);

    bool Open() override;
    bool Close() override;
    bool GetData(std::span<const std::uint8_t>& data) override;

private:
    std::uint16_t id_ = 0;  // 0 when a name is used
    std::string name_;
    std::string type_ = kResourceType;
    std::optional<std::span<const std::uint8_t>> data_;
};

}  // namespace wendra
