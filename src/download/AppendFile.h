#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "download/IFileGrowth.h"
#include "util/UniqueFd.h"

namespace wendra {

// Appends to a file through a large buffer, so the body of a download costs one write(2) per
// buffer rather than per network piece. The file is locked against a second writer. Everything
// accepted by Append reaches the operating system with Flush or Close, and at least once a second
// as well (a killed process loses no more than that).
class CAppendFile {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    static constexpr std::chrono::milliseconds kFlushInterval{1000};

    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens (creating) a regular file for appending, never through a link at the path's end. On
    // failure returns false with errno kept in Error().
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return fd_.Valid(); }
    // Told the file's length at every Open and after every write (may be null; not owned).
    void SetGrowth(IFileGrowth* growth) { growth_ = growth; }
    // Takes the bytes; false when a write of the buffer failed (Error() has errno).
    bool Append(std::span<const std::uint8_t> bytes);
    bool Flush();
    // Flushes when the oldest buffered byte waited a flush interval; for a transfer that stalls.
    bool FlushIfDue();
    // Flushes and closes; false when a write or the close failed.
    bool Close();
    int Error() const { return error_; }

private:
    bool WriteAll(const std::uint8_t* data, std::size_t size);

    UniqueFd fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    using Clock = std::chrono::steady_clock;

    IFileGrowth* growth_ = nullptr;
    std::uint64_t end_ = 0;  // the file's length: the lock keeps other writers out
    std::size_t used_ = 0;
    Clock::time_point lastFlush_{};
    int error_ = 0;
};

}  // namespace wendra
