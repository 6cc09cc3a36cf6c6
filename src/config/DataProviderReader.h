#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/DataProviderSource.h"

namespace wendra {

// Parses one document and answers queries on it. The base answers false to everything.
class CDataProviderReader {
public:
    explicit CDataProviderReader(std::unique_ptr<CDataProviderSource> source);
    virtual ~CDataProviderReader();
    CDataProviderReader(const CDataProviderReader&) = delete;
    CDataProviderReader& operator=(const CDataProviderReader&) = delete;

    // Reads and parses the document once; later calls answer true at once.
    virtual bool Load();
    // Value of the first node matching the query.
    virtual bool GetValue(std::string_view query, std::string& value);
    // Values of all matching nodes, appended to the list; attribute "value" when none is named.
    virtual bool GetValues(std::string_view query, std::vector<std::string>& values,
                           std::optional<std::string_view> attribute = std::nullopt);

protected:
    CDataProviderSource* GetSource() const { return source_.get(); }

private:
    std::unique_ptr<CDataProviderSource> source_;
};

}  // namespace wendra
