#include "config/DataProviderXMLReader.h"

#include <span>
#include <string>
#include <string_view>

#include "util/TextConversion.h"

namespace wendra {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

bool CDataProviderXMLReader::Load() {
    CDataProviderSource* source = GetSource();
    if (source == nullptr) return false;
    if (document_.IsLoaded()) return true;
    if (!source->Open()) return false;

    std::span<const std::uint8_t> bytes;
    if (!source->GetData(bytes)) {
        source->Close();
        return false;
    }
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    source->Close();

    // A document that is not UTF-8 is damaged; its texts would reach the user garbled.
    if (!IsValidUtf8(text)) return false;
    if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
    // The text is parsed as it is held in memory, UTF-8; the declaration must say so.
    CXMLDOM::SetDeclaration(text, "UTF-8");
    return document_.LoadXml(text);
}

}  // namespace wendra
