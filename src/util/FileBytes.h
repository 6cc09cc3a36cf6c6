#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace wendra {

enum class ReadFileResult { kOk, kCannotOpen, kShortRead, kTooLarge };

// Reads a whole regular file. kTooLarge when it holds more than maxSize bytes.
ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                             std::uint64_t maxSize);

enum class WriteFileResult { kOk, kCannotCreate, kWriteFailed };

// Replaces the file's content without a window in which a crash leaves it half written: the
// bytes go to a temporary file in the same folder, are flushed to disk, and the temporary file
// then takes the name. An existing file's permissions are kept. Nothing is left behind on failure.
WriteFileResult WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace wendra
