#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/ErrorWords.h"

namespace wendra {
class IApplicationDataForView;
}

namespace wendra::frontend {

// What a front end can find out around a failure report, on its own thread: the addresses, files
// and folders of the current content from the data, the free space from the file system. Shared by
// the console and the window, so that both say the same.
class CErrorContextReader {
public:
    static CErrorContext Read(IApplicationDataForView& data, int code);
    // The configuration file the program reads (from the environment) and why it cannot be read;
    // false when the program reads the configuration built into it.
    static bool ReadConfiguration(CErrorContext& context);
    // The space the chosen contents need in the download folder, as the disk-space check counts it:
    // every chosen content, at least the current one. Selects each in turn: not while the worker runs.
    static std::uint64_t NeededSpace(IApplicationDataForView& data);
    // The bytes free for the user in the folder's file system; none when it cannot be asked.
    static std::optional<std::uint64_t> FreeSpace(const std::string& folder);
    // Why the download folder cannot be used: the errno of looking it up, ENOTDIR for anything but
    // a folder, 0 when it is one.
    static int FolderError(const std::string& folder);
};

}  // namespace wendra::frontend
