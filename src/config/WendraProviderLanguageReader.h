#pragma once

#include "config/DataProviderXMLReader.h"

namespace wendra {

// The language document: values are element texts.
class CWendraProviderLanguageReader : public CDataProviderXMLReader {
public:
    using CDataProviderXMLReader::CDataProviderXMLReader;

    bool GetValue(std::string_view query, std::string& value) override;
};

}  // namespace wendra
