#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace wendra {

// Loops over short reads and writes and EINTR, so callers see all or nothing.

// Reads exactly size bytes at offset; false on an error or when the file ends first.
bool ReadExactlyAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes all size bytes at offset; false on an error.
bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Writes all size bytes at the file position; false on an error.
bool WriteAll(int fd, const void* data, std::size_t size);

// Writes a file's data to disk; false when it cannot be opened or synced.
bool SyncFile(const std::filesystem::path& file);

// Makes a folder's entries durable (a new or renamed file in it); an empty path is the current
// folder. Failures are ignored: the data itself was already synced by the caller.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace wendra
