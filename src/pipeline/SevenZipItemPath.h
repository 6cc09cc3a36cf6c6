#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// An archive item's place below the extraction folder: the names of its path, outermost first.
// Separators are '/' only, as 7z archives store them; a backslash is part of a name, as on any
// Linux file system, and so can never climb out of the folder.
class SevenZipItemPath {
public:
    // Splits an item name given as UTF-16 code units. Empty and "." components are dropped.
    // False, with the reason, for an absolute path, a ".." component, invalid UTF-16 or a name
    // that leaves nothing.
    static bool Parse(std::u16string_view name, SevenZipItemPath& out, std::string& reason);

    // Whether a link stored at `link` with this target stays inside the folder wherever the
    // target leads: relative, and ".." only as leading components that climb no higher than the
    // folder. Later ".." could climb back through another link, so they are refused; every link
    // written obeys the rule, so following links never leaves the folder either.
    static bool LinkTargetStaysInside(const SevenZipItemPath& link, std::string_view target);

    const std::vector<std::string>& Components() const { return components_; }
    // The components joined with '/'.
    std::string Text() const;

private:
    std::vector<std::string> components_;
};

}  // namespace wendra
