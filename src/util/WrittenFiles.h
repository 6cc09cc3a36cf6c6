#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

class CDownloadFolder;

// A small file in the download folder naming, one a line, the download and archive files this
// program created there. Only a file named in it may be deleted by a clean-up or as superseded:
// a name that comes from a server can never take a user's file with it. The record goes when it
// names nothing.
class CWrittenFiles {
public:
    static constexpr const char* kFileName = ".wendra-files";
    // Where the record is written before it replaces the old one.
    static constexpr const char* kTempFileName = ".wendra-files.new";
    // A record larger than this is not ours and names nothing.
    static constexpr std::size_t kMaxSize = 65536;

    // The record's own names: no download, archive or folder may carry them.
    static bool IsOwnName(std::string_view name) { return name == kFileName || name == kTempFileName; }

    static bool Has(const CDownloadFolder& folder, std::string_view name);
    // Adds the name; false when the record could not be written.
    static bool Add(const CDownloadFolder& folder, std::string_view name);
    // Takes the name out; true when the record no longer names it.
    static bool Remove(const CDownloadFolder& folder, std::string_view name);
    // Deletes the file when it is a regular file named in the record, and takes it out of the
    // record. 0 when it is gone or was never there, EPERM when it is not in the record, else the
    // errno value of CDownloadFolder::RemoveFile.
    static int RemoveRecordedFile(const CDownloadFolder& folder, std::string_view name);

    // The names of the record, read with distrust: only plain names, no line cut short.
    static std::vector<std::string> Read(const CDownloadFolder& folder);
};

}  // namespace wendra
