/*
 * Records which updates have been installed in a folder, as lines of "digest level" in one marker
 * file. Each call reads the whole file through ReadEntries. Has looks for the entry. Add appends
 * it only when it is missing. Remove drops every copy of it. Changes are written atomically and
 * the folder is synced, and an empty list removes the file.
 */
#include "pipeline/InstalledMarker.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "util/FdIo.h"
#include "util/FileBytes.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

// The entry of an update, "" when the digest cannot be one (it must not break the line format).
std::string EntryOf(std::string_view digest, int level) {
    // Lowercases the digest, so "AB12" at level 3 gives "ab12 3". An empty digest or any non-hex
    // character gives "", which callers treat as an entry that can never be recorded.
    if (digest.empty()) return {};
    std::string entry;
    for (const char c : digest) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return {};
        entry += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return entry + ' ' + std::to_string(level);
}

// A file that cannot be read, or is larger than kMaxSize, yields no entries. Empty lines are
// dropped.
std::vector<std::string> ReadEntries(const fs::path& marker) {
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(marker, bytes, CInstalledMarker::kMaxSize) != ReadFileResult::kOk) return {};
    std::vector<std::string> entries;
    std::string line;
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') {
            if (!line.empty()) entries.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(byte);
        }
    }
    // A line without its line end was cut short: it records nothing.
    return entries;
}

// An empty list removes the marker instead of leaving an empty file. A marker that is already
// missing counts as success.
bool WriteEntries(const fs::path& folder, const std::vector<std::string>& entries) {
    const fs::path marker = folder / CInstalledMarker::kFileName;
    if (entries.empty()) {
        std::error_code ec;
        fs::remove(marker, ec);
        SyncFolder(folder);
        return !ec;
    }
    std::string text;
    for (const std::string& entry : entries)
        text += entry + '\n';
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    if (WriteFileAtomically(marker, std::span<const std::uint8_t>(data, text.size())) != WriteFileResult::kOk)
        return false;
    SyncFolder(folder);
    return true;
}

}  // namespace

bool CInstalledMarker::Has(const fs::path& folder, std::string_view digest, int level) {
    const std::string entry = EntryOf(digest, level);
    if (entry.empty()) return false;
    const std::vector<std::string> entries = ReadEntries(folder / kFileName);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool CInstalledMarker::Add(const fs::path& folder, std::string_view digest, int level) {
    const std::string entry = EntryOf(digest, level);
    if (entry.empty()) return false;
    std::vector<std::string> entries = ReadEntries(folder / kFileName);
    // A duplicate leaves the file unwritten and still reports success.
    if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return true;
    entries.push_back(entry);
    return WriteEntries(folder, entries);
}

bool CInstalledMarker::Remove(const fs::path& folder, std::string_view digest, int level) {
    const fs::path marker = folder / kFileName;
    std::error_code ec;
    // Without a marker (a dangling link counts as one) there is nothing to remove.
    if (!fs::exists(fs::symlink_status(marker, ec))) return true;
    const std::string entry = EntryOf(digest, level);
    if (entry.empty()) return true;  // no marker can record it
    std::vector<std::string> entries = ReadEntries(marker);
    const auto kept = std::remove(entries.begin(), entries.end(), entry);
    // The file is rewritten only when at least one line matched.
    if (kept == entries.end()) return true;
    entries.erase(kept, entries.end());
    return WriteEntries(folder, entries);
}

}  // namespace wendra
