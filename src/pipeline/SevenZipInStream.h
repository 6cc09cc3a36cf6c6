#pragma once

#include <cstdint>
#include <mutex>

#include "pipeline/SevenZipComObject.h"
#include "util/UniqueFd.h"

namespace wendra {

// The archive file as 7-Zip's seekable input stream. Reads may come from 7-Zip's threads; the
// position is guarded.
class SevenZipInStream final : public SevenZipComObject<sevenzip::IInStream> {
public:
    explicit SevenZipInStream(int fd) : fd_(fd) {}

    HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processedSize) noexcept override;
    HRESULT Seek(std::int64_t offset, std::uint32_t seekOrigin, std::uint64_t* newPosition) noexcept override;

private:
    int fd_;
    std::mutex mutex_;
    std::uint64_t position_ = 0;
};

}  // namespace wendra
