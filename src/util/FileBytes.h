#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "util/UniqueFd.h"

namespace wendra {

// A fresh name ".<name>.<pid>.<n><suffix>" in the folder of `path`, unique within the process.
std::filesystem::path TempNameBeside(const std::filesystem::path& path, std::string_view suffix = {});
// A new file under such a name, created exclusively (`mode` less umask); `temp` gets its path.
// Invalid when none could be made.
UniqueFd CreateTempBeside(const std::filesystem::path& path, std::filesystem::path& temp,
                          std::string_view suffix = {}, mode_t mode = 0666);

enum class ReadFileResult { kOk, kCannotOpen, kShortRead, kTooLarge };

// Reads a whole regular file. kTooLarge when it holds more than maxSize bytes.
ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                             std::uint64_t maxSize);

enum class WriteFileResult { kOk, kCannotCreate, kWriteFailed };

// Replaces the file's content without a window in which a crash leaves it half written: the
// bytes go to a temporary file in the same folder, are flushed to disk, and the temporary file
// then takes the name. An existing file's permissions are kept; a new file gets `newFileMode` less
// umask (0600 for one that holds secrets). Nothing is left behind on failure.
WriteFileResult WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                    mode_t newFileMode = 0666);

}  // namespace wendra
