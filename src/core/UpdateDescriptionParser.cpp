#include "core/UpdateDescriptionParser.h"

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
    updates.RaiseHighestLevel(description.to);

    value.clear();
    if (!document.GetAttribute(node, "status", value)) return false;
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
    if (!document.GetAttribute(node, "released", description.released)) description.released = "beta";
    return document.GetAttribute(node, "filename", description.fileName);
}

}  // namespace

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

    updates.Reset();
    for (int i = 0;; ++i) {
        const CXMLNode entity = document.SelectNode("for-entity", i, root);
        if (!entity) break;
        std::string name;
        if (!document.GetAttribute(entity, "name", name)) continue;
        updates.SetEntityName(name);
        std::string level;
        if (document.GetAttribute(entity, "level", level)) updates.SetLevel(ParseLeadingInt(level));

        for (int j = 0;; ++j) {
            const CXMLNode node = document.SelectNode("update", j, entity);
            if (!node) break;
            const int index = static_cast<int>(updates.GetSize());
            CSecureUpdateDescription& description = updates.Append();
            if (!ReadUpdate(document, node, httpsReplace, updates, description)) return false;
            if (!description.IsOnline()) continue;

            if (!beta && description.IsBeta()) continue;
            // A file name from the answer becomes a path in the download folder: only a plain
            // name may be downloaded.
            if (!CWendraData::IsPlainName(description.fileName)) continue;
            const CSecureUpdateDescription* offered = updates.GetOffered();
            if (offered == nullptr || offered->to < description.to) updates.SetOfferedIndex(index);
        }
        updates.SetComplete(true);
    }
    return true;
}

}  // namespace wendra
