/*
 * On Open, looks up a document compiled into the program by type and name, and keeps a view of its
 * bytes for GetData until Close.
 */
#include "config/DataProviderResourceSource.h"

#include "util/ResourceTable.h"

namespace wendra {

CDataProviderResourceSource::CDataProviderResourceSource(std::uint16_t id) : id_(id) {}

CDataProviderResourceSource::CDataProviderResourceSource(std::string name) : name_(std::move(name)) {}

bool CDataProviderResourceSource::Open() {
    // Reset first, so that after a failed Open, GetData answers false.
    data_.reset();
    if (id_ == 0 && name_.empty()) return false;
    std::string name = name_;
    // A non-zero id takes precedence over the name and is looked up as "#" followed by its decimal
    // digits; id 311 gives "#311".
    if (id_ != 0) {
        name.assign(1, '#');
        name.append(std::to_string(id_));  // not "#" + string: g++ 12 warns falsely (-Wrestrict) there
    }
    bool found = false;
    const std::span<const std::uint8_t> bytes = ResourceTable::Find(type_, name, found);
    if (!found) return false;
    data_ = bytes;
    return true;
}

bool CDataProviderResourceSource::Close() {
    data_.reset();
    return true;
}

bool CDataProviderResourceSource::GetData(std::span<const std::uint8_t>& data) {
    if (!data_) return false;
    data = *data_;
    return true;
}

}  // namespace wendra
