/*
 * Turns an update-description answer into a variant's update array, and makes a copy of the answer
 * that the log may show. ParseUpdateDescriptionAnswer loads the XML and resets the array, then
 * takes each named "for-entity" element's name and level and appends one description per "update"
 * child, filled in by ReadUpdate. After each update is read, the offered index moves to it if it
 * qualifies and has a higher "to" than the current offer.
 */
#include "core/UpdateDescriptionParser.h"

#include <algorithm>

#include "config/ConfigValue.h"
#include "config/XmlDom.h"
#include "core/WendraData.h"

namespace wendra {
namespace {

// Reads the attributes of one "update"; false when a required one is missing.
bool ReadUpdate(const CXMLDOM& document, const CXMLNode& node, bool httpsReplace,
                CSecureUpdateDescriptionArray& updates, CSecureUpdateDescription& description) {
    std::string value;
    if (!document.GetAttribute(node, "from", value)) return false;
    description.from = ParseLeadingInt(value);
    value.clear();
    if (!document.GetAttribute(node, "to", value)) return false;
    description.to = ParseLeadingInt(value);
    // Raised for every update that has a "to", before its status is checked, so offline updates
    // and ones whose later attributes are missing count too.
    updates.RaiseHighestLevel(description.to);

    value.clear();
    if (!document.GetAttribute(node, "status", value)) return false;
    // Only online updates need the download attributes; any other status ends the read
    // successfully with just from, to and status set.
    if (value != "online") {
        description.status = value == "offline" ? CSecureUpdateDescription::kStatusOffline
                                                : CSecureUpdateDescription::kStatusOther;
        return true;
    }
    description.status = CSecureUpdateDescription::kStatusOnline;

    if (!document.GetAttribute(node, "uri", description.address)) return false;
    if (httpsReplace) ReplaceAll(description.address, "http://", "https://");
    value.clear();
    if (!document.GetAttribute(node, "size", value)) return false;
    description.size = ParseLeadingUnsigned(value);
    if (!document.GetAttribute(node, "md5", description.digest)) return false;
    if (!document.GetAttribute(node, "key", description.key)) return false;
    if (!document.GetAttribute(node, "provided", description.provided)) return false;
    // A missing "released" is no error: the update is marked "beta".
    if (!document.GetAttribute(node, "released", description.released)) description.released = "beta";
    return document.GetAttribute(node, "filename", description.fileName);
}

constexpr std::string_view kMask = "****";

bool IsXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsXmlBlank(text[pos]))
        ++pos;
    return pos;
}

}  // namespace

std::string LoggableUpdateDescription(std::string_view answer) {
    if (answer.find('\0') != std::string_view::npos) {
        std::string text = "(";
        text += std::to_string(answer.size());
        text += " bytes, not shown)";
        return text;
    }
    constexpr std::string_view kName = "key";
    std::string shown;
    shown.reserve(answer.size());
    std::size_t copied = 0;
    // Each hit of "key" is tested as an attribute name; the search goes on one byte later, or
    // after the closing quote of a masked value. For `<u key="abc"/>` the hit is at 3, the quote
    // at 7 and the end at 11, giving `<u key="****"/>`.
    for (std::size_t at = answer.find(kName); at != std::string_view::npos; at = answer.find(kName, at + 1)) {
        // An attribute name stands after a blank and before "=" and a quote.
        if (at == 0 || !IsXmlBlank(answer[at - 1])) continue;
        std::size_t pos = SkipBlanks(answer, at + kName.size());
        if (pos >= answer.size() || answer[pos] != '=') continue;
        pos = SkipBlanks(answer, pos + 1);
        if (pos >= answer.size() || (answer[pos] != '"' && answer[pos] != '\'')) continue;
        // An unterminated value hides the rest of the text.
        const std::size_t end = std::min(answer.find(answer[pos], pos + 1), answer.size());
        // Copies up to and including the opening quote; the closing quote belongs to the part
        // copied after the mask.
        shown.append(answer, copied, pos + 1 - copied);
        shown += kMask;
        copied = end;
        if (end == answer.size()) break;
        at = end;
    }
    shown.append(answer, copied, std::string_view::npos);
    return shown;
}

bool ParseUpdateDescriptionAnswer(const std::string& answer, bool beta, bool httpsReplace,
                                  CSecureUpdateDescriptionArray& updates) {
    CXMLDOM document;
    if (!document.LoadBytes(answer)) return false;
    const CXMLNode root = document.GetRoot();
    if (!root) return false;
    std::string service;
    std::string date;
    document.GetAttribute(root, "service", service);
    document.GetAttribute(root, "date", date);

    // Reset only once the document has loaded; the highest level survives it, so it grows across
    // answers.
    updates.Reset();
    // Each list is taken in one query and walked once: an answer may hold tens of thousands of updates.
    for (const CXMLNode& entity : document.SelectNodes("for-entity", root)) {
        std::string name;
        if (!document.GetAttribute(entity, "name", name)) continue;
        updates.SetEntityName(name);
        std::string level;
        // Without a "level" the previous entity's level stays.
        if (document.GetAttribute(entity, "level", level)) updates.SetLevel(ParseLeadingInt(level));

        for (const CXMLNode& node : document.SelectNodes("update", entity)) {
            const int index = static_cast<int>(updates.GetSize());
            CSecureUpdateDescription& description = updates.Append();
            // A failed read leaves its half-filled description in the array.
            if (!ReadUpdate(document, node, httpsReplace, updates, description)) return false;
            if (!description.IsOnline()) continue;

            if (!beta && description.IsBeta()) continue;
            // A file name from the answer becomes a path in the download folder: only a plain
            // name may be downloaded.
            if (!CWendraData::IsPlainName(description.fileName)) continue;
            const CSecureUpdateDescription* offered = updates.GetOffered();
            // Strict comparison: for offerable "to" values 5, 7, 7 the offer ends at index 1.
            if (offered == nullptr || offered->to < description.to) updates.SetOfferedIndex(index);
        }
        // Set after each entity, even one without updates; an answer with no "for-entity" leaves
        // the array reset and not complete.
        updates.SetComplete(true);
    }
    return true;
}

}  // namespace wendra
