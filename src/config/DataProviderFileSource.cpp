/*
 * Reads a whole file into memory on Open and serves those bytes from GetData until Close or the
 * next Open drops them.
 */
#include "config/DataProviderFileSource.h"

#include "util/FileBytes.h"

namespace wendra {

CDataProviderFileSource::CDataProviderFileSource(std::filesystem::path path) : path_(std::move(path)) {}

bool CDataProviderFileSource::Open() {
    // Closing first means a failed reopen leaves the source closed, not holding the previous
    // file's bytes.
    Close();
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(path_, bytes, kMaxSize) != ReadFileResult::kOk) return false;
    bytes_ = std::move(bytes);
    open_ = true;
    return true;
}

bool CDataProviderFileSource::Close() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    open_ = false;
    return true;
}

bool CDataProviderFileSource::GetData(std::span<const std::uint8_t>& data) {
    if (!open_) return false;
    data = bytes_;
    return true;
}

}  // namespace wendra
