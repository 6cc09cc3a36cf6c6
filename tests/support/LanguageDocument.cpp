/*
 * Reads the program's data/language.xml for tests. LanguageText asks a parsed copy, loaded once
 * per process, for one text by XPath. AllLanguageCodes scans the raw file text for language
 * elements.
 */
#include "support/LanguageDocument.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "config/XmlDom.h"
#include "support/TempDir.h"

namespace wendra::test {

std::string LanguageText(const std::string& iso, int key) {
    // If loading throws, the static stays uninitialized and the next call tries again.
    static const std::unique_ptr<CXMLDOM> document = [] {
        auto dom = std::make_unique<CXMLDOM>();
        if (!dom->LoadBytes(
                ReadFileBytes(std::filesystem::path(WENDRA_SOURCE_DIR) / "data" / "language.xml")))
            throw std::runtime_error("data/language.xml does not load");
        return dom;
    }();
    std::string text;
    const CXMLNode node =
        document->SelectNode("/root/language[@iso='" + iso + "']/text[@key='" + std::to_string(key) + "']");
    if (!document->GetText(node, text) || text.empty())
        throw std::runtime_error("no text " + std::to_string(key) + " in " + iso);
    return text;
}

std::vector<std::string> AllLanguageCodes() {
    const std::string text =
        ReadFileBytes(std::filesystem::path(WENDRA_SOURCE_DIR) / "data" / "language.xml");
    // Only elements written exactly as `<language iso="`, with iso as the first attribute, are
    // found.
    constexpr std::string_view kMarker = "<language iso=\"";
    std::vector<std::string> codes;
    for (std::size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at)) {
        at += kMarker.size();
        const std::size_t end = text.find('"', at);
        // A marker without a closing quote ends the scan.
        if (end == std::string::npos) break;
        codes.push_back(text.substr(at, end - at));
    }
    return codes;
}

}  // namespace wendra::test
