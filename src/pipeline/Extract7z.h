#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pipeline/SevenZipLibrary.h"
#include "pipeline/SevenZipResult.h"

namespace wendra {

// The caller's view of an extraction. Every operation answers true to go on and false to stop.
// Calls may come from 7-Zip's threads, but never two at a time.
class I7zSimpleCallback {
public:
    virtual ~I7zSimpleCallback() = default;
    // Either count may be missing (null).
    virtual bool SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) = 0;
    virtual bool SetCompleted(std::uint64_t bytes) = 0;
    virtual bool SetFilesCompleted(std::uint64_t files) = 0;
    virtual bool SetCurrentItem(const std::string& name) = 0;
};

// What an extraction did, for the log.
struct Extract7zReport {
    std::uint64_t itemsWritten = 0;  // files, folders and links created
    std::uint64_t itemErrors = 0;    // items not written: damaged, encrypted, unsafe path or link, I/O
    std::string message;             // the first failure, for the log
};

struct Extract7zOptions {
    std::filesystem::path library = kSevenZipLibraryPath;
    // The memory the decoders may take; 0: a quarter of the physical memory.
    std::uint64_t memoryLimit = 0;
    // Asked once the archive is open, before anything is written, with the sum of its items' sizes;
    // false refuses the extraction.
    std::function<bool(std::uint64_t unpackedBytes)> acceptUnpackedSize;
};

// Unpacks every item of the 7z archive with its full path below `folder` (created when missing),
// overwriting what is there. No password is ever given. Items with an absolute path, a ".."
// component, a path through a link, or links that point outside the folder are not written.
// Modification times and stored permission bits are restored, less the process's umask.
//
// Result: S_OK; E_ABORT when the callback answered false (the item being written is removed);
// kHResultDiskFull when the disk filled up or acceptUnpackedSize refused (then nothing is written);
// E_OUTOFMEMORY when a block would need more decoder memory than allowed (then nothing is
// allocated nor written); kHResultLibraryUnavailable without a usable 7-Zip
// library; the system error of an unreadable archive; E_FAIL when the archive cannot be opened or
// any item could not be written. Never throws.
HRESULT Extract7z(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                  I7zSimpleCallback& callback, Extract7zReport* report = nullptr,
                  const Extract7zOptions& options = {});

}  // namespace wendra
