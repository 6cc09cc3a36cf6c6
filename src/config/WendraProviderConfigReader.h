#pragma once

#include "config/DataProviderXMLReader.h"

namespace wendra {

// The configuration document: values are attributes.
class CWendraProviderConfigReader : public CDataProviderXMLReader {
public:
    using CDataProviderXMLReader::CDataProviderXMLReader;

    // Attribute "value" of the first match; true for a match even without the attribute
    // (value then unchanged).
    bool GetValue(std::string_view query, std::string& value) override;
    // The attribute of every match in document order; a match without it adds an empty entry.
    bool GetValues(std::string_view query, std::vector<std::string>& values,
                   std::optional<std::string_view> attribute = std::nullopt) override;
};

}  // namespace wendra
