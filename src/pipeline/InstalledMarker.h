#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace wendra {

// A small file in an installation folder naming the updates that were unpacked into it
// completely, one line "<md5> <level>" each. A folder counts as holding an update only with its
// line: a folder left by an older update, or by a run that stopped while unpacking, does not.
class CInstalledMarker {
public:
    static constexpr const char* kFileName = ".wendra-installed";
    // A marker larger than this is not one of ours and records nothing.
    static constexpr std::size_t kMaxSize = 65536;

    // Whether the folder's marker records the update (digest compared without regard to case).
    static bool Has(const std::filesystem::path& folder, std::string_view digest, int level);
    // Records the update; the marker is replaced as a whole and synced with its folder. False when
    // it could not be written or the digest is not hexadecimal.
    static bool Add(const std::filesystem::path& folder, std::string_view digest, int level);
    // Takes the update out of the marker; the marker goes when no update is left in it. True when
    // the marker no longer records the update.
    static bool Remove(const std::filesystem::path& folder, std::string_view digest, int level);
};

}  // namespace wendra
