#pragma once

#include <memory>

#include "config/DataProviderReader.h"
#include "config/XmlDom.h"

namespace wendra {

// A reader over an XML document held in a CXMLDOM.
class CDataProviderXMLReader : public CDataProviderReader {
public:
    using CDataProviderReader::CDataProviderReader;

    bool Load() override;
    bool IsLoaded() const { return document_.IsLoaded(); }

protected:
    CXMLDOM& GetDocument() { return document_; }

private:
    CXMLDOM document_;
};

}  // namespace wendra
