/*
 * Runs each progress call through Ask, which holds the mutex so the caller's callback sees one
 * call at a time. Once stopped, every call answers E_ABORT. A false answer becomes a cancellation,
 * and an exception becomes E_FAIL.
 */
#include "pipeline/SevenZipCallbackGate.h"

#include "pipeline/Extract7z.h"

namespace wendra {

template <class Call>
HRESULT SevenZipCallbackGate::Ask(Call&& call) noexcept {
    try {
        const std::lock_guard lock(mutex_);
        // Checked under the lock, so no call reaches the caller after another call has stopped the
        // extraction.
        if (stopped_.load()) return E_ABORT;
        if (call()) return S_OK;
        // Both flags are set, so Cancelled tells a refusal apart from the failure set in the catch
        // below.
        cancelled_.store(true);
        stopped_.store(true);
        return E_ABORT;
    } catch (...) {
        // A throwing callback ends the extraction as a failure, not as a cancellation.
        stopped_.store(true);
        return E_FAIL;
    }
}

HRESULT SevenZipCallbackGate::SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept {
    return Ask([&] { return callback_.SetTotal(files, bytes); });
}

HRESULT SevenZipCallbackGate::SetCompleted(std::uint64_t bytes) noexcept {
    return Ask([&] { return callback_.SetCompleted(bytes); });
}

HRESULT SevenZipCallbackGate::SetFilesCompleted(std::uint64_t files) noexcept {
    return Ask([&] { return callback_.SetFilesCompleted(files); });
}

HRESULT SevenZipCallbackGate::SetCurrentItem(const std::string& name) noexcept {
    return Ask([&] { return callback_.SetCurrentItem(name); });
}

}  // namespace wendra
