#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace wendra {

// A file of named binary items, the stand-in for the resources of another module.
//
// Layout (integers unsigned 32-bit little-endian):
//   magic "WNDRRSRC" (8 bytes), version (1), item count,
//   then per item: type length, name length, data length, type bytes, name bytes, data bytes;
//   nothing follows the last item.
// Types and names are UTF-8 and stored in the resource table's normal form ("#311" for a number,
// "#10" for raw data, other texts lower-cased), so "311", "#311" and "" vs "#10" find the same item.
class ResourceBundle {
public:
    enum class ReadResult { kOk, kCannotOpen, kNotFound, kCannotRead };
    enum class WriteResult { kOk, kCannotOpen, kCannotStore };

    static constexpr char kMagic[8] = {'W', 'N', 'D', 'R', 'R', 'S', 'R', 'C'};
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kMaxLabelLength = 4096;

    // kCannotOpen: missing, unreadable or damaged bundle; kCannotRead: the item's bytes could
    // not be read completely.
    static ReadResult Read(const std::filesystem::path& bundle, std::string_view type, std::string_view name,
                           std::vector<std::uint8_t>& out);

    // Stores or replaces one item; the other items stay. A missing bundle is created. The file
    // is replaced atomically. kCannotOpen: the bundle cannot be read or is not a bundle, or no
    // file can be made beside it; kCannotStore: the item is unusable (empty name, too large) or
    // writing failed (the bundle is then unchanged).
    static WriteResult Write(const std::filesystem::path& bundle, std::string_view type,
                             std::string_view name, std::span<const std::uint8_t> data);
};

}  // namespace wendra
