#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "pipeline/SevenZipResult.h"

namespace wendra {

class I7zSimpleCallback;

// The caller's progress callback as 7-Zip's callbacks reach it: those may run on 7-Zip's threads
// and at the same time, so every call is serialised here and never lets an exception through.
// A false answer stops the extraction for good: from then on every call answers E_ABORT.
class SevenZipCallbackGate {
public:
    explicit SevenZipCallbackGate(I7zSimpleCallback& callback) : callback_(callback) {}

    HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept;
    HRESULT SetCompleted(std::uint64_t bytes) noexcept;
    HRESULT SetFilesCompleted(std::uint64_t files) noexcept;
    HRESULT SetCurrentItem(const std::string& name) noexcept;

    // Cheap check for the hot paths (output writes): did the caller ask to stop?
    bool Stopped() const noexcept { return stopped_.load(std::memory_order_relaxed); }
    // The caller answered false (as opposed to a failure of the callback).
    bool Cancelled() const noexcept { return cancelled_.load(); }

private:
    template <class Call>
    HRESULT Ask(Call&& call) noexcept;

    I7zSimpleCallback& callback_;
    std::mutex mutex_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace wendra
