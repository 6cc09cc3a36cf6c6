/*
 * Serves 7-Zip's reads and seeks on one file descriptor, keeping a position of its own. Read uses
 * pread at that position, so the descriptor's own offset is never moved. Both methods hold the
 * same mutex, so a read and a seek never interleave.
 */
#include "pipeline/SevenZipInStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace wendra {

namespace {

// 7-Zip's answer to a seek before the start of the stream (the system's negative-seek error).
constexpr HRESULT kNegativeSeek = static_cast<HRESULT>(0x80070083u);

}  // namespace

HRESULT SevenZipInStream::Read(void* data, std::uint32_t size, std::uint32_t* processedSize) noexcept {
    // Zero is set first, so an early return never leaves processedSize unset; on a read error, the
    // bytes read so far are reported.
    if (processedSize != nullptr) *processedSize = 0;
    const std::lock_guard lock(mutex_);
    auto* out = static_cast<unsigned char*>(data);
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(position_));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (processedSize != nullptr) *processedSize = done;
            return HResultFromErrno(errno);
        }
        // pread returning 0 means end of file: the read stops short with S_OK, so asking for 10
        // bytes with 4 left gives 4.
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
    if (processedSize != nullptr) *processedSize = done;
    return S_OK;
}

HRESULT SevenZipInStream::Seek(std::int64_t offset, std::uint32_t seekOrigin,
                               std::uint64_t* newPosition) noexcept {
    const std::lock_guard lock(mutex_);
    std::int64_t base = 0;
    switch (seekOrigin) {
        case sevenzip::kSeekSet:
            break;
        case sevenzip::kSeekCurrent:
            base = static_cast<std::int64_t>(position_);
            break;
        case sevenzip::kSeekEnd: {
            struct stat st {};
            if (::fstat(fd_, &st) != 0) return HResultFromErrno(errno);
            base = st.st_size;
            break;
        }
        default:
            return E_INVALIDARG;
    }
    // Rejects a sum that would overflow or fall below zero. Example: from position 100,
    // kSeekCurrent with offset -150 gives -50, so the call fails and the position stays unchanged.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return kNegativeSeek;
    }
    position_ = static_cast<std::uint64_t>(base + offset);
    if (newPosition != nullptr) *newPosition = position_;
    return S_OK;
}

}  // namespace wendra
