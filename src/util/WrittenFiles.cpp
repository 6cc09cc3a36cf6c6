/*
 * Keeps a record file in the download folder, one name a line, of files the program made, and lets
 * the program delete only files named in it. Read and Has parse the record. Add and Remove read
 * it, change it and write it back while holding one process-wide mutex, so two updates cannot drop
 * each other's names. WriteLocked swaps in a new file through a temporary name and a rename, or
 * deletes the record once it would be empty. RemoveRecordedFile combines a stat of the folder, the
 * check against the record and the deletion.
 */
#include "util/WrittenFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "util/DownloadFolder.h"
#include "util/FdIo.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

// The worker and the controller both keep the record.
std::mutex& RecordMutex() {
    // A function-local static, built on first use and shared by every caller in the process.
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> ReadLocked(const CDownloadFolder& folder) {
    if (!folder.IsOpen()) return {};
    // O_NOFOLLOW refuses a symbolic link at the record's name, and O_NONBLOCK keeps the open from
    // waiting on a FIFO; fstat then turns away anything that is not a regular file.
    const UniqueFd fd(
        ::openat(folder.Fd(), CWrittenFiles::kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > CWrittenFiles::kMaxSize)
        return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // Any failed read makes the whole record count as empty, not partly read.
    if (!text.empty() && !ReadExactlyAt(fd.Get(), text.data(), text.size(), 0)) return {};
    std::vector<std::string> names;
    std::size_t start = 0;
    // A last line without its line end was cut short: it names nothing.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string name = text.substr(start, end - start);
        // Drops names that are not plain, the record's own name and duplicates, keeping the first
        // occurrence in order. For "a\nb\na\nc" this gives a and b; "c" has no line end and is
        // dropped.
        if (CDownloadFolder::IsPlainName(name) && name != CWrittenFiles::kFileName &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// Replaces the record as a whole, so a crash leaves the old one or the new one.
bool WriteLocked(const CDownloadFolder& folder, const std::vector<std::string>& names) {
    const int dir = folder.Fd();
    if (names.empty()) {
        struct stat st {};
        // A record that is already missing counts as removed; any other stat error fails.
        if (::fstatat(dir, CWrittenFiles::kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        // Something else under that name is not ours to delete.
        if (!S_ISREG(st.st_mode)) return false;
        // ENOENT here means the file vanished after the stat, which still leaves no record.
        if (::unlinkat(dir, CWrittenFiles::kFileName, 0) != 0 && errno != ENOENT) return false;
        ::fsync(dir);
        return true;
    }
    std::string text;
    for (const std::string& name : names)
        text += name + '\n';
    // Refuses to write what ReadLocked would reject as too large, since that would empty the
    // record on the next read.
    if (text.size() > CWrittenFiles::kMaxSize) return false;
    const std::string temp = CWrittenFiles::kTempFileName;
    // A leftover of a crash (or anything planted there) goes first; O_EXCL then refuses a link.
    ::unlinkat(dir, temp.c_str(), 0);
    UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.Valid()) return false;
    // Flushed before the rename, so the name never points to content that was not written out.
    const bool written = WriteAll(fd.Get(), text.data(), text.size()) && ::fsync(fd.Get()) == 0;
    // A failure at any step deletes the temporary file, so none is left behind and the old record
    // stays in force.
    if (!fd.Close() || !written || ::renameat(dir, temp.c_str(), dir, CWrittenFiles::kFileName) != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    ::fsync(dir);
    return true;
}

}  // namespace

std::vector<std::string> CWrittenFiles::Read(const CDownloadFolder& folder) {
    const std::lock_guard lock(RecordMutex());
    return ReadLocked(folder);
}

bool CWrittenFiles::Has(const CDownloadFolder& folder, std::string_view name) {
    const std::vector<std::string> names = Read(folder);
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool CWrittenFiles::Add(const CDownloadFolder& folder, std::string_view name) {
    // Applies the same filters as ReadLocked, so an added name also survives the next read.
    if (!folder.IsOpen() || !CDownloadFolder::IsPlainName(name) || name == kFileName) return false;
    const std::lock_guard lock(RecordMutex());
    std::vector<std::string> names = ReadLocked(folder);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    names.emplace_back(name);
    return WriteLocked(folder, names);
}

bool CWrittenFiles::Remove(const CDownloadFolder& folder, std::string_view name) {
    if (!folder.IsOpen()) return false;
    const std::lock_guard lock(RecordMutex());
    std::vector<std::string> names = ReadLocked(folder);
    // std::remove moves the kept names to the front; if none matched, kept equals end and no write
    // is needed.
    const auto kept = std::remove(names.begin(), names.end(), name);
    if (kept == names.end()) return true;
    names.erase(kept, names.end());
    return WriteLocked(folder, names);
}

int CWrittenFiles::RemoveRecordedFile(const CDownloadFolder& folder, std::string_view name) {
    // A file that no longer exists only loses its entry, and the result of that Remove is ignored.
    if (folder.Stat(name).kind == CDownloadFolder::Kind::kNone) {
        Remove(folder, name);
        return 0;
    }
    // A file that exists but is not in the record is left untouched.
    if (!Has(folder, name)) return EPERM;
    const int error = folder.RemoveFile(name);
    // The entry goes only after the deletion succeeded, so a file that could not be deleted stays
    // eligible for a later try.
    if (error == 0) Remove(folder, name);
    return error;
}

}  // namespace wendra
