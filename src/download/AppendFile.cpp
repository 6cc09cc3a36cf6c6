#include "download/AppendFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wendra {

CAppendFile::~CAppendFile() {
    Close();
}

bool CAppendFile::Open(const std::filesystem::path& path) {
    Close();
    error_ = 0;
    // A link planted where the download file belongs is never appended to, nor is a fifo or
    // device (O_NONBLOCK keeps a fifo from blocking the open).
    UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        error_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error_ = errno;
        return false;
    }
    // A second download into the same file would interleave the bytes.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        return false;
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    used_ = 0;
    lastFlush_ = Clock::now();
    // Measured under the lock: from here on only this object makes the file longer.
    if (::fstat(fd.Get(), &st) != 0) {
        error_ = errno;
        return false;
    }
    fd_ = std::move(fd);
    end_ = static_cast<std::uint64_t>(st.st_size);
    if (growth_ != nullptr) growth_->Grown(end_);
    return true;
}

bool CAppendFile::Append(std::span<const std::uint8_t> bytes) {
    if (!fd_.Valid()) {
        error_ = EBADF;
        return false;
    }
    if (bytes.size() > kBufferSize - used_) {
        if (!Flush()) return false;
        // A piece as large as the buffer goes straight to the file.
        if (bytes.size() >= kBufferSize / 2) return WriteAll(bytes.data(), bytes.size());
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return FlushIfDue();
}

bool CAppendFile::FlushIfDue() {
    if (used_ == 0 || Clock::now() - lastFlush_ < kFlushInterval) return true;
    return Flush();
}

bool CAppendFile::Flush() {
    lastFlush_ = Clock::now();
    if (used_ == 0) return true;
    const std::size_t size = used_;
    used_ = 0;
    return WriteAll(buffer_.get(), size);
}

bool CAppendFile::Close() {
    if (!fd_.Valid()) return true;
    const bool flushed = Flush();
    const bool closed = fd_.Close();
    if (flushed && !closed) error_ = errno;
    return flushed && closed;
}

bool CAppendFile::WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.Get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        end_ += static_cast<std::uint64_t>(n);
        if (growth_ != nullptr) growth_->Grown(end_);
    }
    return true;
}

}  // namespace wendra
