#pragma once

#include "pipeline/SevenZipCallbackGate.h"
#include "pipeline/SevenZipComObject.h"

namespace wendra {

// Progress while 7-Zip reads the archive's headers. It offers no password interface, so an
// archive with encrypted headers cannot be opened.
class SevenZipOpenCallback final : public SevenZipComObject<sevenzip::IArchiveOpenCallback> {
public:
    explicit SevenZipOpenCallback(SevenZipCallbackGate& gate) : gate_(gate) {}

    HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept override;
    HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) noexcept override;

private:
    SevenZipCallbackGate& gate_;
};

}  // namespace wendra
