/*
 * Turns 7-Zip's extraction callbacks into entries below the output folder. For each item,
 * GetStream reads the properties through OpenItem, creates a folder, a file or a pending link, and
 * hands out the one shared output stream. Write gathers file data in a 1 MiB buffer or collects a
 * link's target. SetOperationResult finishes the item through FinishItem, which sets permissions
 * and time or removes the partial file. Item failures are counted and the first message is kept,
 * while a full disk sets fatal_, and every later GetStream and Write then fails with that code.
 */
#include "pipeline/SevenZipExtractCallback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pipeline/SevenZipProperty.h"
#include "util/TextConversion.h"

namespace wendra {

using namespace sevenzip;

namespace {

// Output is gathered into writes of this size; larger pieces from the decoder go out directly.
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;
// A link's content is its target: a path.
constexpr std::size_t kMaxLinkTarget = 4095;

// kpidAttrib: the high 16 bits hold st_mode when this bit is set; bit 0 is "read-only".
constexpr std::uint32_t kAttribUnixExtension = 0x8000;
constexpr std::uint32_t kAttribReadOnly = 0x1;

// FILETIME counts 100-nanosecond intervals, so a second holds ten million ticks.
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeUnixOffset = 11'644'473'600;

// Example: 116444736000000000 divided by ten million is 11644473600 seconds, and subtracting the
// offset gives tv_sec 0, the Unix epoch. The remaining ticks times 100 give the nanoseconds, and
// times before 1970 give a negative tv_sec.
timespec FileTimeToTimespec(std::uint64_t fileTime) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) -
                                    kFileTimeUnixOffset);
    ts.tv_nsec = static_cast<long>((fileTime % kFileTimeTicksPerSecond) * 100);
    return ts;
}

// Returns "?" when the item has no path. In the fallback, each non-ASCII unit becomes '?', so the
// message stays plain text.
std::string DisplayName(const std::optional<std::u16string>& name) {
    if (!name) return "?";
    std::string utf8;
    if (TryUtf16ToUtf8(*name, utf8)) return utf8;
    // Invalid UTF-16: show what can be shown.
    for (char16_t unit : *name)
        utf8 += unit < 0x80 ? static_cast<char>(unit) : '?';
    return utf8;
}

// Turns 7-Zip's per-item result code into the text of the message; any code not listed here reads
// as a damaged archive.
const char* OperationResultText(std::int32_t opRes) {
    switch (opRes) {
        case kOpResultUnsupportedMethod:
            return "unsupported method or encrypted";
        case kOpResultDataError:
            return "data error (damaged or encrypted)";
        case kOpResultCrcError:
            return "CRC error";
        default:
            return "damaged archive";
    }
}

}  // namespace

// Reports the full size as processed only on S_OK; on any failure, zero bytes count as written.
HRESULT SevenZipOutStream::Write(const void* data, std::uint32_t size,
                                 std::uint32_t* processedSize) noexcept {
    const HRESULT result = owner_.Write(data, size);
    if (processedSize != nullptr) *processedSize = result == S_OK ? size : 0;
    return result;
}

SevenZipExtractCallback::SevenZipExtractCallback(const SevenZipLibrary& library, SevenZipArchive& archive,
                                                 SevenZipOutputFolder& folder, SevenZipCallbackGate& gate,
                                                 std::uint64_t itemCount, mode_t umask)
    : library_(library),
      archive_(archive),
      folder_(folder),
      gate_(gate),
      itemCount_(itemCount),
      umask_(umask),
      stream_(*this) {
    // The buffer is allocated once and reused by every file item; buffered_ counts how much of it
    // is filled.
    buffer_.resize(kWriteBufferSize);
}

// If the object goes while an item is still open, Abandon removes that item's partial file.
SevenZipExtractCallback::~SevenZipExtractCallback() {
    Abandon();
}

HRESULT SevenZipExtractCallback::SetTotal(std::uint64_t total) noexcept {
    // The item count given at construction goes along as the file total, with 7-Zip's byte total.
    return gate_.SetTotal(&itemCount_, &total);
}

HRESULT SevenZipExtractCallback::SetCompleted(const std::uint64_t* completeValue) noexcept {
    // A null value carries no progress, so it is accepted without reaching the caller.
    if (completeValue == nullptr) return S_OK;
    return gate_.SetCompleted(*completeValue);
}

HRESULT SevenZipExtractCallback::PrepareOperation(std::int32_t) noexcept {
    // Only the stop flag matters here; the mode argument is not used.
    return gate_.Stopped() ? E_ABORT : S_OK;
}

HRESULT SevenZipExtractCallback::GetStream(std::uint32_t index, ISequentialOutStream** outStream,
                                           std::int32_t askExtractMode) noexcept {
    if (outStream == nullptr) return E_INVALIDARG;
    *outStream = nullptr;
    if (gate_.Stopped()) return E_ABORT;
    // After a full disk, every later item is refused with the same code.
    if (const HRESULT fatal = fatal_.load(); fatal != S_OK) return fatal;
    try {
        // An item left without a result (should not happen) is not kept half written.
        if (item_.kind != Kind::kNone) {
            // A file still open from the previous item counts as an error. DiscardFile removes it,
            // and it acts only when a file is open.
            if (item_.kind == Kind::kFile) ItemFailed(item_.name + ": no result");
            DiscardFile();
            item_ = Item{};
        }
        if (askExtractMode != kAskModeExtract) {
            // 7-Zip only tests the items of a block it cannot decode (unsupported method, no
            // password): they are not written.
            SevenZipProperty path(library_);
            path.Read(archive_, index, kpidPath);
            item_.name = DisplayName(path.Utf16());
            // kNotWritten makes FinishItem count the item as an error once its result arrives.
            item_.kind = Kind::kNotWritten;
            return S_OK;
        }
        bool giveStream = false;
        const HRESULT result = OpenItem(index, giveStream);
        if (result != S_OK) return result;
        // Skipped or failed items get no stream, so none of their data reaches Write.
        if (giveStream) {
            // The reference handed to 7-Zip is counted on the shared stream object.
            stream_.AddRef();
            *outStream = &stream_;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT SevenZipExtractCallback::OpenItem(std::uint32_t index, bool& giveStream) {
    SevenZipProperty path(library_), isDir(library_), attrib(library_), mtime(library_), isAnti(library_);
    path.Read(archive_, index, kpidPath);
    isDir.Read(archive_, index, kpidIsDir);
    attrib.Read(archive_, index, kpidAttrib);
    mtime.Read(archive_, index, kpidMTime);
    isAnti.Read(archive_, index, kpidIsAnti);

    const auto name = path.Utf16();
    item_.name = DisplayName(name);
    // The item is kSkip from the start, so FinishItem ignores an item that returns early below; a
    // failure reported here is counted only once.
    item_.kind = Kind::kSkip;
    // A stopped gate ends the item here, before anything is created.
    if (const HRESULT result = gate_.SetCurrentItem(item_.name); result != S_OK) return result;
    // Anti-items mark deletions in update archives; nothing to write.
    if (isAnti.Bool().value_or(false)) return S_OK;

    std::string reason;
    // A missing path, or one that Parse rejects, fails only this item. The reason comes from
    // Parse, and 7-Zip gets S_OK and goes on.
    if (!name || !SevenZipItemPath::Parse(*name, item_.path, reason)) {
        ItemFailed(item_.name + ": " + (name ? reason : "no item name"));
        return S_OK;
    }
    // Missing attributes read as 0, which means no Unix mode and not read-only.
    const std::uint32_t attributes = attrib.UInt32().value_or(0);
    std::optional<mode_t> posixType;
    if ((attributes & kAttribUnixExtension) != 0) {
        // Example: attributes 0x81A48000 give mode 0x81A4, which is 0100644: type S_IFREG with
        // permissions 0644. A stored 0666 under umask 022 becomes 0644.
        const auto mode = static_cast<mode_t>(attributes >> 16);
        posixType = mode & S_IFMT;
        // Set-id and sticky bits are not taken from an archive; a maker's world-writable modes are
        // narrowed by the user's umask as every other file the user creates.
        item_.mode = mode & 0777 & ~umask_;
    }
    // The read-only attribute is used only when no Unix mode is stored, as FinishFile shows.
    item_.readOnly = (attributes & kAttribReadOnly) != 0;
    if (const auto fileTime = mtime.FileTime()) item_.mtime = FileTimeToTimespec(*fileTime);

    // Either the archive's directory flag or a stored S_IFDIR type makes a folder.
    if (isDir.Bool().value_or(false) || (posixType && *posixType == S_IFDIR)) {
        if (const int error = folder_.MakeDirectory(item_.path); error != 0) {
            return ItemFailed(item_.name + ": cannot create the folder", error);
        }
        // The folder's mode and time are handed to the output folder instead of being applied
        // here.
        folder_.RememberDirectory(item_.path, item_.mode, item_.mtime);
        item_.kind = Kind::kDirectory;
        return S_OK;
    }
    // The parent folder is kept open in item_.parent; the file or link is then created relative to
    // it, under the last component of the path.
    if (const int error = folder_.OpenParent(item_.path, item_.parent); error != 0) {
        const char* what = error == ELOOP || error == ENOTDIR ? ": the path runs through a link or a file"
                                                              : ": cannot create the folder";
        return ItemFailed(item_.name + what, error);
    }
    // A link also gets the stream, because its data is the target text that Write collects.
    if (posixType && *posixType == S_IFLNK) {
        item_.kind = Kind::kLink;
        giveStream = true;
        return S_OK;
    }
    // Created private; the stored permissions are set once the content is complete.
    const mode_t createMode = item_.mode ? 0600 : 0666;
    if (const int error = SevenZipOutputFolder::CreateFile(item_.parent.Get(), item_.path.Components().back(),
                                                           createMode, item_.file);
        error != 0) {
        // The parent descriptor is dropped, so the failed item holds nothing open.
        item_.parent.Reset();
        return ItemFailed(item_.name + ": cannot create the file", error);
    }
    item_.kind = Kind::kFile;
    // buffered_ is reset because the buffer is shared with earlier items.
    buffered_ = 0;
    giveStream = true;
    return S_OK;
}

HRESULT SevenZipExtractCallback::Write(const void* data, std::uint32_t size) noexcept {
    // Stop and fatal are checked on every piece of data, so a stop or a full disk takes effect at
    // the next write.
    if (gate_.Stopped()) return E_ABORT;
    if (const HRESULT fatal = fatal_.load(std::memory_order_relaxed); fatal != S_OK) return fatal;
    // After a non-fatal write error, the rest of the item's data is accepted and dropped, and S_OK
    // lets the extraction go on.
    if (item_.failed) return S_OK;
    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (item_.kind) {
        case Kind::kFile:
            // Example: with 900 KiB buffered and a 200 KiB piece arriving, the buffer is written
            // out first. A piece of 1 MiB or more then goes straight to the file; anything smaller
            // is copied in.
            if (buffered_ + size > buffer_.size()) {
                const HRESULT result = Flush();
                // Returns here when the flush spoiled the item, so nothing more is buffered for
                // it.
                if (result != S_OK || item_.failed) return result;
            }
            if (size >= buffer_.size()) return WriteOut(bytes, size);
            std::memcpy(buffer_.data() + buffered_, bytes, size);
            buffered_ += size;
            return S_OK;
        case Kind::kLink:
            // Example: a target already 4000 bytes long plus a 100-byte piece passes 4095, so the
            // link is marked failed and FinishLink reports it.
            if (item_.linkTarget.size() + size > kMaxLinkTarget) {
                item_.failed = true;
                item_.failure = "link target too long";
                return S_OK;
            }
            try {
                item_.linkTarget.append(reinterpret_cast<const char*>(bytes), size);
            } catch (...) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        default:
            // Any other kind has no output, so its bytes are ignored.
            return S_OK;
    }
}

HRESULT SevenZipExtractCallback::Flush() {
    if (buffered_ == 0) return S_OK;
    // buffered_ is cleared before the write, so a failed write leaves no stale bytes for the next
    // item.
    const std::size_t size = std::exchange(buffered_, 0);
    return WriteOut(buffer_.data(), size);
}

HRESULT SevenZipExtractCallback::WriteOut(const unsigned char* data, std::size_t size) {
    // start and length cover the whole piece for the write-back hint below, and are taken before
    // the loop advances written.
    const auto start = static_cast<off_t>(item_.written);
    const auto length = static_cast<off_t>(size);
    while (size > 0) {
        const ssize_t n = ::write(item_.file.Get(), data, size);
        if (n < 0) {
            // An interrupted write is retried, and a short write loops on the remaining bytes.
            if (errno == EINTR) continue;
            const int error = errno;
            // A full disk ends the whole extraction through DiskFull rather than failing just this
            // item.
            if (HResultFromErrno(error) == kHResultDiskFull) return DiskFull(item_.name, error);
            // Other write errors spoil this item only: the rest of its data is dropped.
            item_.failed = true;
            item_.failure = std::string("write error: ") + std::strerror(errno);
            return S_OK;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        item_.written += static_cast<std::uint64_t>(n);
    }
    // The installation is synced before its archive goes: start writing these bytes back now, so
    // that the sync has little left to wait for.
    ::sync_file_range(item_.file.Get(), start, length, SYNC_FILE_RANGE_WRITE);
    return S_OK;
}

HRESULT SevenZipExtractCallback::SetOperationResult(std::int32_t opRes) noexcept {
    try {
        // item_ is reset whatever FinishItem returned, so the next GetStream starts clean.
        HRESULT result = FinishItem(opRes);
        item_ = Item{};
        if (result != S_OK) return result;
        // The files-completed count grows with every result, including skipped and failed items.
        return gate_.SetFilesCompleted(++itemsDone_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT SevenZipExtractCallback::FinishItem(std::int32_t opRes) {
    // Skipped items had their outcome settled, or had nothing to do, when they were opened.
    if (item_.kind == Kind::kNone || item_.kind == Kind::kSkip) return S_OK;
    if (item_.kind == Kind::kNotWritten) {
        // Tested items are always errors: with a failing code they get its text, otherwise "not
        // extracted".
        ItemFailed(item_.name + ": " + (opRes != kOpResultOk ? OperationResultText(opRes) : "not extracted"));
        return S_OK;
    }
    // A failed decode removes any partial file; a folder already created stays, and a link is
    // never created.
    if (opRes != kOpResultOk) {
        DiscardFile();
        ItemFailed(item_.name + ": " + OperationResultText(opRes));
        return S_OK;
    }
    switch (item_.kind) {
        case Kind::kDirectory:
            ++itemsWritten_;
            return S_OK;
        case Kind::kFile:
            return FinishFile();
        case Kind::kLink:
            return FinishLink();
        default:
            return S_OK;
    }
}

HRESULT SevenZipExtractCallback::FinishFile() {
    // A spoiled item is not flushed; DiscardFile drops its buffered bytes.
    HRESULT result = item_.failed ? S_OK : Flush();
    if (result != S_OK || item_.failed) {
        DiscardFile();
        // Only a non-fatal failure is reported here, because a Flush that failed has already gone
        // through DiskFull.
        if (result == S_OK) ItemFailed(item_.name + ": " + item_.failure);
        return result;
    }
    const int fd = item_.file.Get();
    int error = 0;
    // A stored Unix mode wins. Otherwise the read-only attribute clears the write bits of the mode
    // the file got at creation, so 0644 becomes 0444.
    if (item_.mode) {
        if (::fchmod(fd, *item_.mode) != 0) error = errno;
    } else if (item_.readOnly) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || ::fchmod(fd, st.st_mode & 0555) != 0) error = errno;
    }
    if (error == 0 && item_.mtime) {
        // UTIME_OMIT leaves the access time alone; only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, *item_.mtime};
        if (::futimens(fd, times) != 0) error = errno;
    }
    // close reports late write errors (full disk on some file systems).
    if (!item_.file.Close() && error == 0) error = errno;
    if (error != 0) {
        DiscardFile();
        // Once the file is removed, the error is counted as the item's failure, or a full disk
        // ends the extraction.
        return ItemFailed(item_.name + ": cannot complete the file", error);
    }
    ++itemsWritten_;
    return S_OK;
}

HRESULT SevenZipExtractCallback::FinishLink() {
    if (item_.failed) {
        ItemFailed(item_.name + ": " + item_.failure);
        return S_OK;
    }
    // The target is checked against the link's own place before anything is created; a rejected
    // link is only an item error.
    if (!SevenZipItemPath::LinkTargetStaysInside(item_.path, item_.linkTarget)) {
        ItemFailed(item_.name + ": link to \"" + item_.linkTarget + "\" points outside the folder");
        return S_OK;
    }
    if (const int error = SevenZipOutputFolder::CreateLink(item_.parent.Get(), item_.path.Components().back(),
                                                           item_.linkTarget, item_.mtime);
        error != 0) {
        return ItemFailed(item_.name + ": cannot create the link", error);
    }
    ++itemsWritten_;
    return S_OK;
}

void SevenZipExtractCallback::DiscardFile() {
    // Only an open file is removed; folders and links stay.
    if (!item_.file.Valid()) return;
    item_.file.Reset();
    buffered_ = 0;
    ::unlinkat(item_.parent.Get(), item_.path.Components().back().c_str(), 0);
}

void SevenZipExtractCallback::Abandon() noexcept {
    try {
        // An open file at this point is reported only when no stop or full disk explains why the
        // item ended.
        if (item_.kind == Kind::kFile && item_.file.Valid() && !gate_.Stopped() && fatal_.load() == S_OK) {
            ItemFailed(item_.name + ": extraction ended inside the item");
        }
        DiscardFile();
        item_ = Item{};
    } catch (...) {
    }
}

HRESULT SevenZipExtractCallback::ItemFailed(const std::string& what, int error) {
    // An errno that HResultFromErrno maps to the disk-full code ends the extraction; any other
    // errno is one item's failure, with the system's text appended.
    if (HResultFromErrno(error) == kHResultDiskFull) return DiskFull(what, error);
    ItemFailed(what + ": " + std::strerror(error));
    return S_OK;
}

void SevenZipExtractCallback::ItemFailed(const std::string& what) {
    // itemErrors_ is atomic and the message is stored under errorMutex_, because these calls can
    // come from 7-Zip's threads.
    ++itemErrors_;
    RememberError(what);
}

HRESULT SevenZipExtractCallback::DiskFull(const std::string& what, int error) {
    // Once this is set, GetStream and Write return this code on every later call.
    fatal_.store(kHResultDiskFull);
    RememberError(what + ": " + std::strerror(error));
    return kHResultDiskFull;
}

void SevenZipExtractCallback::RememberError(const std::string& message) {
    const std::lock_guard lock(errorMutex_);
    // Only the first message is kept; later ones are dropped.
    if (firstError_.empty()) firstError_ = message;
}

std::string SevenZipExtractCallback::FirstError() const {
    // Returns a copy taken under the lock.
    const std::lock_guard lock(errorMutex_);
    return firstError_;
}

}  // namespace wendra
