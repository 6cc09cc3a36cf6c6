/*
 * Forwards 7-Zip's header-reading progress to the shared callback gate, whose answers decide
 * whether 7-Zip continues.
 */
#include "pipeline/SevenZipOpenCallback.h"

namespace wendra {

HRESULT SevenZipOpenCallback::SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) noexcept {
    return gate_.SetTotal(files, bytes);
}

HRESULT SevenZipOpenCallback::SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) noexcept {
    // A null count is reported as 0; the file count is passed on only when the byte count was
    // accepted.
    HRESULT result = gate_.SetCompleted(bytes != nullptr ? *bytes : 0);
    if (result == S_OK) result = gate_.SetFilesCompleted(files != nullptr ? *files : 0);
    return result;
}

}  // namespace wendra
