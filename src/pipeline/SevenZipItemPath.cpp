/*
 * Turns archive item names into lists of path components that can only lead below the extraction
 * folder, and decides whether a link target stays inside that folder. One splitter serves both
 * jobs: it yields each '/'-separated component, drops empty and "." parts, and stops as soon as
 * the visitor refuses a component. Parse refuses a name before splitting if it is invalid UTF-16,
 * contains a NUL or is absolute, and afterwards if it has a ".." or nothing is left. The link
 * check counts how far leading ".." components climb against the link's own depth.
 */
#include "pipeline/SevenZipItemPath.h"

#include "util/TextConversion.h"

namespace wendra {

namespace {

// Calls `visit` with each component of a '/'-separated path, skipping empty and "." ones;
// stops early when it answers false.
template <class Visit>
bool ForEachComponent(std::string_view path, Visit&& visit) {
    std::size_t start = 0;
    // Using `<=` also visits the part after a trailing '/', which is empty and skipped; for
    // example, "a//./b/" visits only "a" and "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != "." && !visit(part)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool SevenZipItemPath::Parse(std::u16string_view name, SevenZipItemPath& out, std::string& reason) {
    std::string utf8;
    if (!TryUtf16ToUtf8(name, utf8)) {
        reason = "the item name is not valid UTF-16";
        return false;
    }
    // A NUL would cut the name short in every later C call on it.
    if (utf8.find('\0') != std::string::npos) {
        reason = "the item name contains a NUL character";
        return false;
    }
    if (!utf8.empty() && utf8.front() == '/') {
        reason = "absolute item path";
        return false;
    }
    SevenZipItemPath parsed;
    const bool ok = ForEachComponent(utf8, [&](std::string_view part) {
        // Returning false stops the splitter, so `ok` is false exactly when a ".." was seen.
        if (part == "..") return false;
        parsed.components_.emplace_back(part);
        return true;
    });
    if (!ok) {
        reason = "item path with a \"..\" component";
        return false;
    }
    // A name such as "./" or "/" inside passes the earlier checks but leaves no component.
    if (parsed.components_.empty()) {
        reason = "empty item path";
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool SevenZipItemPath::LinkTargetStaysInside(const SevenZipItemPath& link, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
    // The link's own folder is the link path without its last component.
    std::size_t depth = link.components_.empty() ? 0 : link.components_.size() - 1;
    bool descended = false;
    return ForEachComponent(target, [&](std::string_view part) {
        if (part != "..") {
            descended = true;
            return true;
        }
        // A ".." after any named component, as in "x/../y", is refused even though it would stay
        // inside.
        if (descended || depth == 0) return false;
        --depth;
        return true;
    });
}

std::string SevenZipItemPath::Text() const {
    std::string text;
    for (const auto& part : components_) {
        if (!text.empty()) text += '/';
        text += part;
    }
    return text;
}

}  // namespace wendra
