#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/UniqueFd.h"

namespace wendra {

// The download folder, opened once: every file and folder the program keeps in it is looked at,
// created and deleted through this descriptor by its plain name, never following a link. The
// folder itself may be a link the user chose; what is inside is ours only as a real file or
// folder.
class CDownloadFolder {
public:
    enum class Kind { kNone, kFile, kFolder, kLink, kOther };
    struct Entry {
        Kind kind = Kind::kNone;
        std::uint64_t size = 0;  // of a file
    };

    CDownloadFolder() = default;
    CDownloadFolder(const CDownloadFolder&) = delete;
    CDownloadFolder& operator=(const CDownloadFolder&) = delete;

    // Opens the folder (following a link given as `folder`); false with errno in Error().
    bool Open(const std::filesystem::path& folder);
    bool IsOpen() const { return fd_.Valid(); }
    void Close() { fd_.Reset(); }
    int Fd() const { return fd_.Get(); }
    int Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }
    // The entry's path for messages and for functions that take a path.
    std::filesystem::path PathOf(std::string_view name) const { return path_ / std::string(name); }

    // What the name is, a link counted as a link (kNone also when it cannot be looked at).
    Entry Stat(std::string_view name) const;
    // Deletes a regular file; 0 when it is gone or never was, else an errno value (ELOOP for a
    // link, EISDIR for a folder or other entry: neither is touched).
    int RemoveFile(std::string_view name) const;
    // Deletes a folder with everything in it; 0 when it is gone or never was, ELOOP for a link,
    // ENOTDIR for another entry (neither touched), EIO when something inside could not go.
    int RemoveFolder(std::string_view name) const;
    // Creates the folder when missing and opens it; an invalid descriptor with `error` set (ELOOP
    // for a link, ENOTDIR for another entry) when that fails. `created` tells whether it was new.
    UniqueFd MakeFolder(std::string_view name, bool& created, int& error) const;

    // A name this class accepts: not empty, not "." or "..", no "/".
    static bool IsPlainName(std::string_view name);
    // The entry's name in its folder: the data's paths are the download folder and a plain name.
    static std::string NameOf(const std::string& path) {
        return std::filesystem::path(path).filename().string();
    }

private:
    UniqueFd fd_;
    std::filesystem::path path_;
    int error_ = 0;
};

}  // namespace wendra
