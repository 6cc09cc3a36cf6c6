#pragma once

#include <filesystem>
#include <string>

namespace wendra::publish {

// Makes 7z archives with 7-Zip's own command-line program (7zz).
class ArchiveMaker {
public:
    // Packs what `folder` holds (paths relative to it) into a new archive; false with a reason
    // (7zz missing, or its last output lines when it fails).
    static bool Make7z(const std::filesystem::path& folder, const std::filesystem::path& archive,
                       std::string& reason);
};

}  // namespace wendra::publish
