#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wendra {

// The path with a "/" appended unless it already ends in one; an empty path becomes "/".
std::string AddTrailingSeparator(std::string_view path);

// Deletes every entry in the folder except subfolders, with `recurse` also every subfolder with
// its contents, and with `removeSelf` the folder itself at the end. A symbolic link is removed as
// a link, never followed, also when it is `path` itself: then only the link goes (with
// `removeSelf`), or nothing and -1. Neither another file system nor a bind mount is entered or
// emptied. Returns the number of removed entries, or -1 when any removal failed. Refuses, with
// 0 and nothing deleted, an empty path and any path naming "/", $HOME or a folder above $HOME.
// A path that does not exist gives 0.
int DeleteTree(const std::filesystem::path& path, bool recurse, bool removeSelf);

// DeleteTree for the entry `name` (a plain name) of the folder open as `parent`: -1 without
// touching anything when the entry is a link, not a folder, or a mount point.
int DeleteTreeAt(int parent, const std::string& name, bool recurse, bool removeSelf);

// Whether DeleteTree refuses the folder: an empty path, or one that names (after links, "." and
// ".." and doubled separators) "/", $HOME or a folder above $HOME.
bool IsProtectedFolder(const std::filesystem::path& path);

}  // namespace wendra
