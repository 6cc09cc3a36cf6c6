#include "config/XmlEscape.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "config/ConfigValue.h"

namespace wendra {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities = {{
    {"&", "&amp;"},
    {"<", "&lt;"},
    {">", "&gt;"},
    {"'", "&apos;"},
    {"\"", "&quot;"},
}};

}  // namespace

void EscapeXmlText(std::string& text) {
    // "&" first, so that the entities put in are not escaped again.
    for (const auto& [plain, entity] : kEntities)
        ReplaceAll(text, plain, entity);
}

std::string XmlEscaped(std::string_view text) {
    std::string escaped(text);
    EscapeXmlText(escaped);
    return escaped;
}

void UnescapeXmlText(std::string& text) {
    // "&amp;" last, so that "&amp;lt;" gives "&lt;" and not "<".
    for (const auto& [plain, entity] : std::span(kEntities).subspan(1))
        ReplaceAll(text, entity, plain);
    ReplaceAll(text, kEntities[0].second, kEntities[0].first);
}

}  // namespace wendra
