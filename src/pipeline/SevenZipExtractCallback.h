#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/SevenZipArchive.h"
#include "pipeline/SevenZipCallbackGate.h"
#include "pipeline/SevenZipComObject.h"
#include "pipeline/SevenZipItemPath.h"
#include "pipeline/SevenZipLibrary.h"
#include "pipeline/SevenZipOutputFolder.h"
#include "util/UniqueFd.h"

namespace wendra {

class SevenZipExtractCallback;

// The output stream 7-Zip writes an item's data into; it hands the bytes to the callback.
class SevenZipOutStream final : public SevenZipComObject<sevenzip::ISequentialOutStream> {
public:
    explicit SevenZipOutStream(SevenZipExtractCallback& owner) : owner_(owner) {}
    HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processedSize) noexcept override;

private:
    SevenZipExtractCallback& owner_;
};

// Answers 7-Zip's extraction callbacks: creates each item below the folder, writes its data,
// restores its time and permissions, and passes progress to the caller. 7-Zip calls GetStream,
// Write and SetOperationResult of one item in order (possibly from different threads) and
// SetTotal/SetCompleted at any time; the caller's callback is reached only through the gate.
class SevenZipExtractCallback final : public SevenZipComObject<sevenzip::IArchiveExtractCallback> {
public:
    SevenZipExtractCallback(const SevenZipLibrary& library, SevenZipArchive& archive,
                            SevenZipOutputFolder& folder, SevenZipCallbackGate& gate, std::uint64_t itemCount,
                            mode_t umask);
    ~SevenZipExtractCallback();

    HRESULT SetTotal(std::uint64_t total) noexcept override;
    HRESULT SetCompleted(const std::uint64_t* completeValue) noexcept override;
    HRESULT GetStream(std::uint32_t index, sevenzip::ISequentialOutStream** outStream,
                      std::int32_t askExtractMode) noexcept override;
    HRESULT PrepareOperation(std::int32_t askExtractMode) noexcept override;
    HRESULT SetOperationResult(std::int32_t opRes) noexcept override;

    HRESULT Write(const void* data, std::uint32_t size) noexcept;

    // After 7-Zip returned: removes the partial file of an item that got no result.
    void Abandon() noexcept;

    // A failure that ended the extraction (full disk), S_OK otherwise.
    HRESULT Fatal() const { return fatal_.load(); }
    std::uint64_t ItemsWritten() const { return itemsWritten_.load(); }
    std::uint64_t ItemErrors() const { return itemErrors_.load(); }
    std::string FirstError() const;

private:
    // kSkip: nothing to write or already counted; kNotWritten: counted at its result.
    enum class Kind { kNone, kSkip, kNotWritten, kDirectory, kFile, kLink };

    struct Item {
        Kind kind = Kind::kNone;
        std::string name;  // as shown to the caller and in messages
        SevenZipItemPath path;
        UniqueFd parent;
        UniqueFd file;
        std::uint64_t written = 0;   // bytes of the file written so far
        std::optional<mode_t> mode;  // permission bits stored in the archive, less the umask
        bool readOnly = false;       // the Windows read-only attribute
        std::optional<timespec> mtime;
        std::string linkTarget;
        bool failed = false;
        std::string failure;
    };

    HRESULT OpenItem(std::uint32_t index, bool& giveStream);
    HRESULT FinishItem(std::int32_t opRes);
    HRESULT FinishFile();
    HRESULT FinishLink();
    void DiscardFile();
    HRESULT Flush();
    HRESULT WriteOut(const unsigned char* data, std::size_t size);
    // An item error: counted, remembered when first; disk-full errors end the extraction instead.
    HRESULT ItemFailed(const std::string& what, int error);
    void ItemFailed(const std::string& what);
    // The disk is full: the extraction ends with kHResultDiskFull.
    HRESULT DiskFull(const std::string& what, int error);
    void RememberError(const std::string& message);

    const SevenZipLibrary& library_;
    SevenZipArchive& archive_;
    SevenZipOutputFolder& folder_;
    SevenZipCallbackGate& gate_;
    const std::uint64_t itemCount_;
    const mode_t umask_;  // taken from stored permissions, as from any file this process creates
    SevenZipOutStream stream_;

    Item item_;
    std::vector<unsigned char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t itemsDone_ = 0;

    std::atomic<HRESULT> fatal_{S_OK};
    std::atomic<std::uint64_t> itemsWritten_{0};
    std::atomic<std::uint64_t> itemErrors_{0};
    mutable std::mutex errorMutex_;
    std::string firstError_;
};

}  // namespace wendra
