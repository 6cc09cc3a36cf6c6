#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pipeline/SevenZipItemPath.h"
#include "util/UniqueFd.h"

namespace wendra {

// The process's file mode creation mask, read without changing it (other threads may be creating
// files): from /proc/self/status, else by setting and restoring it.
mode_t ReadProcessUmask();

// The extraction folder, written only through descriptors and never through a link: every folder
// on an item's way is opened with O_NOFOLLOW, so an archive that first stores a link "a -> /etc"
// cannot then write "a/x". Opened folders are cached. Functions give 0 or an errno value.
class SevenZipOutputFolder {
public:
    // Opens the folder, creating it (and its parents) when missing.
    int Open(const std::filesystem::path& root);

    // The folder that holds the item (created as needed), duplicated for the caller to keep.
    // ELOOP or ENOTDIR when a link or a file stands where a folder should be.
    int OpenParent(const SevenZipItemPath& item, UniqueFd& parent);
    // Creates the item as a folder with all parents; an existing folder is fine.
    int MakeDirectory(const SevenZipItemPath& item);
    // Replaces whatever stands at `name` (but a folder) by a new empty file opened for writing.
    static int CreateFile(int parentFd, const std::string& name, mode_t mode, UniqueFd& file);
    // Replaces whatever stands at `name` (but a folder) by a link to `target`.
    static int CreateLink(int parentFd, const std::string& name, const std::string& target,
                          const std::optional<timespec>& mtime);

    // Folder attributes are set at the end, deepest first, so that writing their contents does
    // not change the times again and a read-only folder can still be filled.
    void RememberDirectory(const SevenZipItemPath& item, std::optional<mode_t> mode,
                           std::optional<timespec> mtime);
    // Applies the remembered attributes; gives the number of folders that could not be updated.
    std::size_t ApplyDirectoryAttributes();

private:
    // Walks the first `count` components from the root; with `create`, missing folders are made.
    int Walk(const std::vector<std::string>& components, std::size_t count, bool create, int& fd);

    struct PendingDirectory {
        SevenZipItemPath item;
        std::optional<mode_t> mode;
        std::optional<timespec> mtime;
    };

    UniqueFd root_;
    std::unordered_map<std::string, UniqueFd> cache_;
    std::vector<PendingDirectory> pending_;
};

}  // namespace wendra
