/*
 * Holds the fixed table of language codes and their English names. Find maps a user's code or
 * locale name onto a table code, and List formats the table for help text.
 */
#include "frontend/LanguageNames.h"

#include "util/UserLocale.h"

namespace wendra::frontend {
namespace {

// The table order is the order All returns and List prints; codes are upper case, so that Find's
// upper-cased value can match them.
constexpr CLanguageNames::Language kLanguages[] = {
    {"DE", "German"},
    {"CS", "Czech"},
    {"DA", "Danish"},
    {"EL", "Greek"},
    {"EN", "English"},
    {"US", "English (US)"},
    {"ES", "Spanish"},
    {"ET", "Estonian"},
    {"IR", "Persian"},
    {"FI", "Finnish"},
    {"FR", "French"},
    {"HR", "Croatian"},
    {"HU", "Hungarian"},
    {"IT", "Italian"},
    {"JA", "Japanese"},
    {"KO", "Korean"},
    {"NL", "Dutch"},
    {"NO", "Norwegian"},
    {"PL", "Polish"},
    {"PT", "Portuguese"},
    {"BR", "Portuguese (Brazil)"},
    {"RO", "Romanian"},
    {"RU", "Russian"},
    {"SK", "Slovak"},
    {"SL", "Slovenian"},
    {"SV", "Swedish"},
    {"TR", "Turkish"},
    {"ZH", "Chinese (simplified)"},
    {"ZH2", "Chinese (traditional)"},
};

}  // namespace

std::span<const CLanguageNames::Language> CLanguageNames::All() {
    return kLanguages;
}

std::string CLanguageNames::Find(std::string_view value) {
    // DocumentLanguage reduces the value to a code, which is then upper-cased so that "de" and
    // "DE" match alike; the table code is returned only when it is listed.
    std::string code = CUserLocale::DocumentLanguage(value);
    for (char& c : code)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const Language& language : kLanguages) {
        if (language.code == code) return code;
    }
    return {};
}

std::string CLanguageNames::List(std::string_view indent, std::size_t width) {
    std::string text;
    std::string line(indent);
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        std::string entry = std::string(kLanguages[i].code) + " " + std::string(kLanguages[i].name);
        // Every entry except the last carries a comma.
        if (i + 1 < std::size(kLanguages)) entry += ",";
        // A line wraps only when it already holds an entry, so an entry wider than `width` still
        // stands alone on its own line. For example, with indent "  " and width 20: "  DE German,"
        // is 12 wide, and adding " CS Czech," would make 22, so CS starts the next line.
        if (line.size() > indent.size() && line.size() + 1 + entry.size() > width) {
            text += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size()) line += " ";
        line += entry;
    }
    // The last line is always added with its newline, even when it holds only the indent.
    return text + line + "\n";
}

}  // namespace wendra::frontend
