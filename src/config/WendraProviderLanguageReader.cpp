/*
 * Reads a language string as the text of the first node a path query selects, once Load has
 * succeeded.
 */
#include "config/WendraProviderLanguageReader.h"

namespace wendra {

bool CWendraProviderLanguageReader::GetValue(std::string_view query, std::string& value) {
    if (!Load()) return false;
    const CXMLNode node = GetDocument().SelectNode(query, 0);
    if (!node) return false;
    return GetDocument().GetText(node, value);
}

}  // namespace wendra
