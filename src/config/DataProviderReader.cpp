/*
 * Base reader: it only owns the source it was built with. Its Load and both queries answer false,
 * so a reader type that overrides none of them finds nothing.
 */
#include "config/DataProviderReader.h"

namespace wendra {

CDataProviderReader::CDataProviderReader(std::unique_ptr<CDataProviderSource> source)
    : source_(std::move(source)) {}

CDataProviderReader::~CDataProviderReader() = default;

bool CDataProviderReader::Load() {
    return false;
}

bool CDataProviderReader::GetValue(std::string_view, std::string&) {
    return false;
}

bool CDataProviderReader::GetValues(std::string_view, std::vector<std::string>&,
                                    std::optional<std::string_view>) {
    return false;
}

}  // namespace wendra
