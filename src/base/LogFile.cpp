#include "base/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "util/FdIo.h"

namespace wendra {

namespace {

// The tail read of a cut goes through one buffer of at most this size, in whole 512-byte blocks.
constexpr std::uint64_t kCutChunk = 4 * 1024 * 1024;
constexpr std::uint64_t kBlock = 512;

// Reads up to count bytes at offset; fewer only at the end of the file. -1 on error.
ssize_t ReadFullAt(int fd, char* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

CLogFile::CLogFile(std::filesystem::path path) : path_(std::move(path)) {}

CLogFile::~CLogFile() {
    Close();
}

void CLogFile::SetMaxSize(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    maxSize_ = bytes;
    if (cutSize_ > maxSize_) cutSize_ = maxSize_;
}

void CLogFile::SetCutSize(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    cutSize_ = std::min(bytes, maxSize_);
}

void CLogFile::SetLineBreakByte(std::uint8_t byte) {
    const std::lock_guard lock(mutex_);
    lineBreakByte_ = byte;
}

CLogFile::SystemTime CLogFile::GetLocalSystemTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    SystemTime time;
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(local.tm_sec);
    time.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1'000'000);
    return time;
}

void CLogFile::UpdateTimePrefix() {
    const SystemTime now = GetLocalSystemTime();
    if (now == lastPrefixTime_ && !timePrefix_.empty()) return;
    lastPrefixTime_ = now;
    // The leading U+0001 is what the default line-break byte finds when the file is cut.
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%c%02d.%02d.%d/%02d:%02d:%02d | ", 1, now.day, now.month, now.year,
                  now.hour, now.minute, now.second);
    timePrefix_ = prefix;
}

CLogFile::OpenResult CLogFile::TryOpen() {
    const int fd =
        ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return errno == ELOOP ? OpenResult::Refused : OpenResult::Retry;
    UniqueFd handle(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0) return OpenResult::Retry;
    // Someone else's file, a device, a pipe or a second name of another file is never written.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink > 1) {
        return OpenResult::Refused;
    }
    if (status.st_nlink == 0)
        return OpenResult::Retry;  // removed meanwhile; the next attempt creates it anew

    // Another writer holds the file: wait and try again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return OpenResult::Retry;
    if (::lseek(fd, 0, SEEK_END) < 0) return OpenResult::Retry;

    file_ = std::move(handle);
    open_ = true;
    return OpenResult::Opened;
}

bool CLogFile::Open() {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        switch (TryOpen()) {
            case OpenResult::Opened:
                return true;
            case OpenResult::Refused:
                return false;
            case OpenResult::Retry:
                break;
        }
        std::this_thread::sleep_for(kOpenPause);
    }
    return false;
}

bool CLogFile::Close() {
    if (!open_) return true;
    open_ = false;
    // The descriptor is released even when close reports an error; closing again would be wrong.
    return file_.Close();
}

void CLogFile::WriteBytes(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(file_.Get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // the line is lost
        }
        if (put == 0) return;
        done += static_cast<std::size_t>(put);
    }
}

void CLogFile::WriteLine(const std::string& text) {
    if (!open_ && !Open()) return;
    UpdateTimePrefix();
    std::string line;
    line.reserve(timePrefix_.size() + text.size() + 2);
    line.append(timePrefix_).append(text).append("\r\n");
    WriteBytes(line);
    CutCheck();
}

void CLogFile::WriteLineLocked(const std::string& text) {
    const std::lock_guard lock(mutex_);
    WriteLine(text);
    Close();
}

void CLogFile::WriteRaw(const std::string& text) {
    if (!open_ && !Open()) return;
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    WriteBytes(line);
}

void CLogFile::WriteRawLocked(const std::string& text) {
    const std::lock_guard lock(mutex_);
    WriteRaw(text);
    Close();
}

void CLogFile::WriteMarked(const std::string& text, bool marker) {
    if (!open_ && !Open()) return;
    std::string line;
    line.reserve(text.size() + 3);
    if (marker) line.push_back('\x01');
    line.append(text).append("\r\n");
    WriteBytes(line);
    CutCheck();
}

void CLogFile::WriteMarkedAndClose(const std::string& text, bool marker) {
    WriteMarked(text, marker);
    Close();
}

void CLogFile::CutCheck() {
    if (!open_) return;
    struct stat status {};
    if (::fstat(file_.Get(), &status) != 0) return;
    const auto length = static_cast<std::uint64_t>(status.st_size);
    if (length <= maxSize_) return;
    try {
        CutAt(length);
    } catch (const std::bad_alloc&) {
        // No memory for the tail: the file stays uncut this time.
    }
}

bool CLogFile::CutAt(std::uint64_t length) {
    const int fd = file_.Get();
    const std::uint64_t count = std::min(length - cutSize_, kMaxCutRead);
    const std::uint64_t bufferSize = (std::min(count, kCutChunk) + kBlock - 1) / kBlock * kBlock;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);

    // Find the first line-break byte after the cut size; without one, everything after it is kept.
    std::uint64_t end = cutSize_ + count;
    std::uint64_t keepFrom = cutSize_;
    std::uint64_t firstRead = 0;
    for (std::uint64_t offset = cutSize_; offset < end;) {
        const auto want = static_cast<std::size_t>(std::min(bufferSize, end - offset));
        const ssize_t got = ReadFullAt(fd, buffer.get(), want, offset);
        if (got < 0) return false;
        const auto gotBytes = static_cast<std::uint64_t>(got);
        if (offset == cutSize_) firstRead = gotBytes;
        if (gotBytes < want) end = offset + gotBytes;  // the file is shorter than it was
        if (const void* hit = std::memchr(buffer.get(), lineBreakByte_, static_cast<std::size_t>(gotBytes))) {
            keepFrom = offset + static_cast<std::uint64_t>(static_cast<const char*>(hit) - buffer.get());
            break;
        }
        offset += gotBytes;
    }

    // Move the kept bytes to the start of the file.
    std::uint64_t kept = 0;
    if (end - cutSize_ == firstRead) {
        // The whole tail came in with the first read.
        kept = end - keepFrom;
        if (!WriteAllAt(fd, buffer.get() + (keepFrom - cutSize_), static_cast<std::size_t>(kept), 0))
            return false;
    } else {
        // Source always lies ahead of the destination, so copying forward is safe.
        for (std::uint64_t source = keepFrom; source < end;) {
            const auto want = static_cast<std::size_t>(std::min(bufferSize, end - source));
            const ssize_t got = ReadFullAt(fd, buffer.get(), want, source);
            if (got < 0) return false;
            if (got == 0) break;
            if (!WriteAllAt(fd, buffer.get(), static_cast<std::size_t>(got), kept)) return false;
            source += static_cast<std::uint64_t>(got);
            kept += static_cast<std::uint64_t>(got);
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(kept)) != 0) return false;
    // Further lines of the same opening go to the new end, not into a hole past it.
    return ::lseek(fd, 0, SEEK_END) >= 0;
}

}  // namespace wendra
