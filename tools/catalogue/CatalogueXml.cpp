/*
 * Reads, writes and prints the catalogue's XML documents through pugixml, and reads integer
 * attributes. LoadXmlFile reads the whole file under a size cap and then parses it from memory.
 * SaveXmlFile renders the document into a string first, so the atomic writer gets the complete
 * bytes in one call. Both report failures through `reason` and leave it untouched on success.
 */
#include "catalogue/CatalogueXml.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <vector>

#include "util/FileBytes.h"

namespace wendra::catalogue {

bool LoadXmlFile(const std::filesystem::path& path, pugi::xml_document& document, std::string& reason) {
    std::vector<std::uint8_t> bytes;
    // ReadWholeFile enforces the size cap, so an oversized file is refused before any parsing.
    switch (ReadWholeFile(path, bytes, kMaxCatalogueXmlSize)) {
        case ReadFileResult::kOk:
            break;
        case ReadFileResult::kCannotOpen:
            reason = "cannot open " + path.string();
            return false;
        case ReadFileResult::kShortRead:
            reason = "cannot read " + path.string();
            return false;
        case ReadFileResult::kTooLarge:
            reason = path.string() + " is too large";
            return false;
    }
    // The buffer is the whole file, so the offset in the error message is a byte offset into the
    // file as read.
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        reason = path.string() + " is not well-formed: " + parsed.description() + " at offset " +
                 std::to_string(parsed.offset);
        return false;
    }
    return true;
}

bool SaveXmlFile(const pugi::xml_document& document, const std::filesystem::path& path, std::string& reason) {
    // Documents built here and documents loaded with the default flags hold no declaration node.
    std::ostringstream out;
    // The declaration is written by hand, and format_no_declaration stops pugixml from adding a
    // second one.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    document.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str();
    // The span only views `text`, which must stay alive until the write below finishes.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // Catalogue documents hold account passwords and update keys: for the owner alone.
    if (WriteFileAtomically(path, bytes, 0600) == WriteFileResult::kOk) return true;
    reason = "cannot write " + path.string();
    return false;
}

std::string XmlText(const pugi::xml_node& node, bool oneLine) {
    std::ostringstream out;
    if (oneLine) {
        node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    } else {
        node.print(out, "  ", pugi::format_default, pugi::encoding_utf8);
    }
    return out.str();
}

// `value` is changed only on success. Trailing text, an empty value, a leading '+' or an overflow
// make from_chars fail or stop early, so "12 " and "" are refused while "-7" is accepted.
bool ReadIntAttribute(const pugi::xml_node& node, const char* name, long long& value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) return false;
    const char* text = attribute.value();
    const char* end = text + std::strlen(text);
    long long parsed = 0;
    const auto [ptr, ec] = std::from_chars(text, end, parsed);
    if (ec != std::errc() || ptr != end || ptr == text) return false;
    value = parsed;
    return true;
}

}  // namespace wendra::catalogue
