#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ILogFileWrite.h"
#include "util/UniqueFd.h"

namespace wendra {

// A size-bounded log file. It is opened for each line (or run of lines) and closed afterwards, so that
// other programs may read it in between. When the file grows past the maximum size, its first
// cut-size bytes are dropped and it restarts at the next line-break byte.
//
// The file is only ever written when it is a regular file of our own with a single link: it is opened
// without following a symbolic link and created with mode 0600. While a line is written the file
// carries an exclusive flock, so that a second writer waits (and at worst loses its line) instead of
// mixing bytes.
class CLogFile : public ILogFileWrite {
public:
    static constexpr std::uint64_t kDefaultMaxSize = 10'000'000;
    static constexpr std::uint64_t kDefaultCutSize = 100'000;
    static constexpr std::uint8_t kDefaultLineBreakByte = 1;
    static constexpr int kOpenAttempts = 5;
    static constexpr std::chrono::milliseconds kOpenPause{20};
    static constexpr std::uint64_t kMaxCutRead = 2'147'483'646;

    explicit CLogFile(std::filesystem::path path);
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    void WriteLine(const std::string& text) override;
    void WriteLineLocked(const std::string& text) override;
    void WriteRaw(const std::string& text) override;
    void WriteRawLocked(const std::string& text) override;
    void WriteMarked(const std::string& text, bool marker) override;
    void WriteMarkedAndClose(const std::string& text, bool marker) override;

    // Closes the file when it is open; true on success (also when nothing was open).
    bool Close();
    bool IsOpen() const { return open_; }

    const std::filesystem::path& GetPath() const { return path_; }
    std::uint64_t GetMaxSize() const { return maxSize_; }
    std::uint64_t GetCutSize() const { return cutSize_; }
    std::uint8_t GetLineBreakByte() const { return lineBreakByte_; }
    // Also lowers the cut size to the new maximum when it exceeds it.
    void SetMaxSize(std::uint64_t bytes);
    // Never more than the maximum size.
    void SetCutSize(std::uint64_t bytes);
    void SetLineBreakByte(std::uint8_t byte);

protected:
    // Local time broken down as the prefix needs it.
    struct SystemTime {
        std::uint16_t year = 0;
        std::uint16_t month = 0;
        std::uint16_t dayOfWeek = 0;
        std::uint16_t day = 0;
        std::uint16_t hour = 0;
        std::uint16_t minute = 0;
        std::uint16_t second = 0;
        std::uint16_t milliseconds = 0;
        bool operator==(const SystemTime&) const = default;
    };
    static SystemTime GetLocalSystemTime();

    // Brings the time prefix up to date; called for every line that carries one.
    virtual void UpdateTimePrefix();
    void SetTimePrefix(std::string prefix) { timePrefix_ = std::move(prefix); }

private:
    enum class OpenResult { Opened, Retry, Refused };
    bool Open();
    OpenResult TryOpen();
    void WriteBytes(std::string_view bytes);
    void CutCheck();
    bool CutAt(std::uint64_t length);

    std::mutex mutex_;
    std::filesystem::path path_;
    std::string timePrefix_;
    SystemTime lastPrefixTime_{};
    UniqueFd file_;
    bool open_ = false;
    std::uint64_t maxSize_ = kDefaultMaxSize;
    std::uint64_t cutSize_ = kDefaultCutSize;
    std::uint8_t lineBreakByte_ = kDefaultLineBreakByte;
};

}  // namespace wendra
