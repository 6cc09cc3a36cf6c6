/*
 * Looks up a language's yes and no words by its code in a fixed table, falling back to English for
 * any code it does not find. The table lasts for the whole program, so the references it returns
 * stay valid. In scripts without case, the initial and the capital are the same character.
 */
#include "frontend/YesNoWords.h"

#include <cctype>

namespace wendra::frontend {
namespace {

// Pairs a language code, written in upper case as the lookup expects, with that language's words.
struct Entry {
    std::string_view code;
    CYesNoWords words;
};

// One entry per language of the language document.
const Entry kLanguages[] = {
    {"EN", {{"yes", "y", "Y", ""}, {"no", "n", "N", ""}}},
    {"US", {{"yes", "y", "Y", ""}, {"no", "n", "N", ""}}},
    {"DE", {{"ja", "j", "J", ""}, {"nein", "n", "N", ""}}},
    {"CS", {{"ano", "a", "A", ""}, {"ne", "n", "N", ""}}},
    {"DA", {{"ja", "j", "J", ""}, {"nej", "n", "N", ""}}},
    {"EL", {{"ναι", "ν", "Ν", ""}, {"όχι", "ο", "Ο", "οχι"}}},
    {"ES", {{"sí", "s", "S", "si"}, {"no", "n", "N", ""}}},
    {"ET", {{"jah", "j", "J", ""}, {"ei", "e", "E", ""}}},
    {"IR", {{"بله", "ب", "ب", ""}, {"نه", "ن", "ن", ""}}},
    {"FI", {{"kyllä", "k", "K", "kylla"}, {"ei", "e", "E", ""}}},
    {"FR", {{"oui", "o", "O", ""}, {"non", "n", "N", ""}}},
    {"HR", {{"da", "d", "D", ""}, {"ne", "n", "N", ""}}},
    {"HU", {{"igen", "i", "I", ""}, {"nem", "n", "N", ""}}},
    {"IT", {{"sì", "s", "S", "si"}, {"no", "n", "N", ""}}},
    {"JA", {{"はい", "は", "は", ""}, {"いいえ", "い", "い", ""}}},
    {"KO", {{"예", "예", "예", ""}, {"아니요", "아", "아", ""}}},
    {"NL", {{"ja", "j", "J", ""}, {"nee", "n", "N", ""}}},
    {"NO", {{"ja", "j", "J", ""}, {"nei", "n", "N", ""}}},
    {"PL", {{"tak", "t", "T", ""}, {"nie", "n", "N", ""}}},
    {"PT", {{"sim", "s", "S", ""}, {"não", "n", "N", "nao"}}},
    {"BR", {{"sim", "s", "S", ""}, {"não", "n", "N", "nao"}}},
    {"RO", {{"da", "d", "D", ""}, {"nu", "n", "N", ""}}},
    {"RU", {{"да", "д", "Д", ""}, {"нет", "н", "Н", ""}}},
    {"SK", {{"áno", "á", "Á", "ano"}, {"nie", "n", "N", ""}}},
    {"SL", {{"da", "d", "D", ""}, {"ne", "n", "N", ""}}},
    {"SV", {{"ja", "j", "J", ""}, {"nej", "n", "N", ""}}},
    {"TR", {{"evet", "e", "E", ""}, {"hayır", "h", "H", "hayir"}}},
    {"ZH", {{"是", "是", "是", ""}, {"否", "否", "否", ""}}},
    {"ZH2", {{"是", "是", "是", ""}, {"否", "否", "否", ""}}},
};

}  // namespace

const CYesNoWords& CYesNoWords::English() {
    // Relies on English being the first entry of the table.
    return kLanguages[0].words;
}

const CYesNoWords& CYesNoWords::For(std::string_view language) {
    for (const Entry& entry : kLanguages) {
        // Codes of another length are skipped before any characters are compared.
        if (entry.code.size() != language.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < language.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(language[i])) == entry.code[i];
        if (same) return entry.words;
    }
    // An empty or unknown code gives the English words.
    return English();
}

}  // namespace wendra::frontend
