/*
 * Reads and rewrites bundle files of labelled binary items. Read and Write both first parse the
 * whole item directory with ReadDirectory, which takes a reader callback: Read gives it positioned
 * reads on an open descriptor, and Write gives it copies out of the file held in memory. Labels
 * are normalized with ResourceTable before any comparison, so queries and stored items share one
 * form. Write never edits in place: it rebuilds every item into a new buffer and hands that buffer
 * to WriteFileAtomically.
 */
#include "util/ResourceBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "util/FdIo.h"
#include "util/FileBytes.h"
#include "util/ResourceTable.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

// The fixed header: 8 magic bytes, then the version and the item count as 32-bit integers.
constexpr std::size_t kHeaderSize = 16;
// Per item: the type length, the name length and the data length, 32 bits each.
constexpr std::size_t kItemHeaderSize = 12;
// A bundle that is rewritten is held in memory whole.
constexpr std::uint64_t kMaxBundleSize = std::uint64_t{1} << 32;

// Little-endian: the bytes 01 00 00 00 give 1.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Appends the lowest byte first, mirroring GetU32.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// One directory entry; offset and size locate the data bytes within the whole file, not within the
// item.
struct Item {
    std::string type;
    std::string name;
    std::uint64_t offset = 0;  // of the data within the file
    std::uint32_t size = 0;
};

// Reads the item directory; false when the file is not a complete bundle. readAt(offset, size,
// destination) reads bytes of the file.
template <typename ReadAt>
bool ReadDirectory(const ReadAt& readAt, std::uint64_t fileSize, std::vector<Item>& items) {
    std::uint8_t header[kHeaderSize];
    if (fileSize < kHeaderSize || !readAt(0, sizeof header, header)) return false;
    if (std::memcmp(header, ResourceBundle::kMagic, sizeof ResourceBundle::kMagic) != 0 ||
        GetU32(header + 8) != ResourceBundle::kVersion) {
        return false;
    }
    // The count comes from the file, so only the checks below bound the loop: each item needs at
    // least 12 more bytes, so a huge count in a short file fails early.
    const std::uint32_t count = GetU32(header + 12);
    std::uint64_t offset = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t itemHeader[kItemHeaderSize];
        // Every check compares against the bytes left (fileSize - offset); offset never passes
        // fileSize because each step is checked before it is taken, so the subtraction cannot
        // wrap.
        if (fileSize - offset < kItemHeaderSize || !readAt(offset, sizeof itemHeader, itemHeader))
            return false;
        const std::uint32_t typeLength = GetU32(itemHeader);
        const std::uint32_t nameLength = GetU32(itemHeader + 4);
        Item item;
        item.size = GetU32(itemHeader + 8);
        offset += kItemHeaderSize;
        if (typeLength > ResourceBundle::kMaxLabelLength || nameLength > ResourceBundle::kMaxLabelLength ||
            fileSize - offset < std::uint64_t{typeLength} + nameLength + item.size) {
            return false;
        }
        item.type.resize(typeLength);
        item.name.resize(nameLength);
        if (!readAt(offset, typeLength, reinterpret_cast<std::uint8_t*>(item.type.data())) ||
            !readAt(offset + typeLength, nameLength, reinterpret_cast<std::uint8_t*>(item.name.data()))) {
            return false;
        }
        item.offset = offset + typeLength + nameLength;
        offset = item.offset + item.size;
        items.push_back(std::move(item));
    }
    // Bytes after the last item make the file invalid: a bundle holding only the item above must
    // be exactly 135 bytes long.
    return offset == fileSize;
}

}  // namespace

ResourceBundle::ReadResult ResourceBundle::Read(const std::filesystem::path& bundle, std::string_view type,
                                                std::string_view name, std::vector<std::uint8_t>& out) {
    if (bundle.empty()) return ReadResult::kCannotOpen;
    UniqueFd fd(::open(bundle.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Only a regular file counts; a folder or a device gives kCannotOpen, as does a damaged
    // directory below.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::kCannotOpen;
    std::vector<Item> items;
    const auto readFile = [&fd](std::uint64_t offset, std::size_t size, std::uint8_t* to) {
        return ReadExactlyAt(fd.Get(), to, size, offset);
    };
    if (!ReadDirectory(readFile, static_cast<std::uint64_t>(st.st_size), items))
        return ReadResult::kCannotOpen;

    // The query is normalized like the stored labels, so "311" finds an item stored as "#311".
    const std::string wantedType = ResourceTable::NormalizeType(type);
    const std::string wantedName = ResourceTable::NormalizeName(name);
    // The first matching entry wins; out is left untouched unless kOk is returned.
    for (const Item& item : items) {
        if (item.type != wantedType || item.name != wantedName) continue;
        std::vector<std::uint8_t> data(item.size);
        if (!ReadExactlyAt(fd.Get(), data.data(), data.size(), item.offset)) return ReadResult::kCannotRead;
        out = std::move(data);
        return ReadResult::kOk;
    }
    return ReadResult::kNotFound;
}

ResourceBundle::WriteResult ResourceBundle::Write(const std::filesystem::path& bundle, std::string_view type,
                                                  std::string_view name, std::span<const std::uint8_t> data) {
    if (bundle.empty()) return WriteResult::kCannotOpen;

    std::vector<std::uint8_t> old;
    std::vector<Item> items;
    struct stat st {};
    // An existing bundle is loaded whole (up to kMaxBundleSize) and parsed from memory. Only a
    // missing one (ENOENT) starts empty; any other stat failure gives kCannotOpen.
    if (::stat(bundle.c_str(), &st) == 0) {
        if (ReadWholeFile(bundle, old, kMaxBundleSize) != ReadFileResult::kOk)
            return WriteResult::kCannotOpen;
        const auto readMemory = [&old](std::uint64_t offset, std::size_t size, std::uint8_t* to) {
            // Bounds are checked without adding offset and size, which could wrap.
            if (offset > old.size() || old.size() - offset < size) return false;
            if (size != 0) std::memcpy(to, old.data() + offset, size);
            return true;
        };
        if (!ReadDirectory(readMemory, old.size(), items)) return WriteResult::kCannotOpen;
    } else if (errno != ENOENT) {
        return WriteResult::kCannotOpen;
    }

    const std::string newType = ResourceTable::NormalizeType(type);
    const std::string newName = ResourceTable::NormalizeName(name);
    // Checked after the old bundle is read, so a damaged bundle reports kCannotOpen even when the
    // item itself is unusable. An empty type passes here because it normalizes to "#10".
    if (newName.empty() || newType.size() > kMaxLabelLength || newName.size() > kMaxLabelLength ||
        data.size() > std::numeric_limits<std::uint32_t>::max()) {
        return WriteResult::kCannotStore;
    }

    std::vector<std::uint8_t> out(kHeaderSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    // Only the low byte is set; bytes 9-11 stay zero from the vector's initialization, which holds
    // any version below 256.
    out[8] = static_cast<std::uint8_t>(kVersion);  // count (bytes 12-15) is set below
    std::uint32_t count = 0;
    const auto append = [&](const std::string& itemType, const std::string& itemName,
                            std::span<const std::uint8_t> bytes) {
        PutU32(out, static_cast<std::uint32_t>(itemType.size()));
        PutU32(out, static_cast<std::uint32_t>(itemName.size()));
        PutU32(out, static_cast<std::uint32_t>(bytes.size()));
        out.insert(out.end(), itemType.begin(), itemType.end());
        out.insert(out.end(), itemName.begin(), itemName.end());
        out.insert(out.end(), bytes.begin(), bytes.end());
        ++count;
    };
    bool replaced = false;
    // Items keep their order. The new data takes the place of the first matching item, and later
    // duplicates of that label are dropped. Without a match, the new item goes to the end.
    for (const Item& item : items) {
        if (item.type == newType && item.name == newName) {
            if (!replaced) append(newType, newName, data);
            replaced = true;
        } else {
            // The subspan stays inside old because ReadDirectory checked every item's range.
            append(item.type, item.name, std::span(old).subspan(item.offset, item.size));
        }
    }
    if (!replaced) append(newType, newName, data);
    // The count goes in last because it is known only once all items are appended.
    for (int k = 0; k < 4; ++k)
        out[12 + k] = static_cast<std::uint8_t>(count >> (8 * k));

    // A failed write leaves the old file as it was and maps to kCannotStore; failing to create the
    // new file maps to kCannotOpen.
    switch (WriteFileAtomically(bundle, out)) {
        case WriteFileResult::kOk:
            return WriteResult::kOk;
        case WriteFileResult::kCannotCreate:
            return WriteResult::kCannotOpen;
        case WriteFileResult::kWriteFailed:
            break;
    }
    // Also reached for any result the switch does not list.
    return WriteResult::kCannotStore;
}

}  // namespace wendra
