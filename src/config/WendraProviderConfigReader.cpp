/*
 * Reads configuration values from an XML document the base reader loads. Each value is an
 * attribute of a node that a path query selects, and both lookups first need Load to succeed.
 */
#include "config/WendraProviderConfigReader.h"

namespace wendra {

bool CWendraProviderConfigReader::GetValue(std::string_view query, std::string& value) {
    if (!Load()) return false;
    const CXMLNode node = GetDocument().SelectNode(query, 0);
    if (!node) return false;
    GetDocument().GetAttribute(node, "value", value);
    return true;
}

bool CWendraProviderConfigReader::GetValues(std::string_view query, std::vector<std::string>& values,
                                            std::optional<std::string_view> attribute) {
    if (!Load()) return false;
    const std::string_view name = attribute.value_or("value");
    bool any = false;
    // Indexes count up from 0 until SelectNode gives an empty node; values is appended to, never
    // cleared.
    for (int i = 0;; ++i) {
        const CXMLNode node = GetDocument().SelectNode(query, i);
        if (!node) break;
        std::string value;
        GetDocument().GetAttribute(node, name, value);
        values.push_back(std::move(value));
        any = true;
    }
    return any;
}

}  // namespace wendra
