/*
 * Turns locale names from the environment into language codes. LanguageFromLocale keeps the
 * letters before the first '_', '.' or '@' and lower-cases them, but only when there are two or
 * three ASCII letters. DocumentLanguage builds on it: it takes the region or script after a
 * directly following '_' or '-' and maps a few language and region pairs to the document's own
 * codes. GetUserLocale walks the environment variables in priority order and hands back the first
 * value that is not empty.
 */
#include "util/UserLocale.h"

#include <cstdlib>

namespace wendra {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string CUserLocale::LanguageFromLocale(std::string_view locale) {
    // When there is no separator, find_first_of gives npos and substr keeps the whole name.
    // "de_DE.UTF-8" gives "de"; "C.UTF-8" gives "C", which is too short and so yields "".
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    // "C" and "POSIX" name no language; ISO 639 codes have two or three letters.
    if (language.size() < 2 || language.size() > 3) return {};
    std::string code;
    for (const char c : language) {
        if (!IsAsciiLetter(c)) return {};
        // OR with 0x20 lower-cases an ASCII letter and leaves a lower-case one as it is; this
        // holds only because IsAsciiLetter has already passed the character.
        code += static_cast<char>(c | 0x20);
    }
    return code;
}

std::string CUserLocale::DocumentLanguage(std::string_view locale) {
    // The document's own code for the traditional script, given as it stands.
    if (locale.size() == 3 && (locale[0] | 0x20) == 'z' && (locale[1] | 0x20) == 'h' && locale[2] == '2')
        return "zh2";
    const std::string language = LanguageFromLocale(locale);
    if (language.empty()) return {};
    // The region (or script) in upper case: "pt_BR", "zh_Hant" and "zh-TW" alike.
    std::string region;
    const std::size_t separator = locale.find_first_of("_-");
    // The separator has to follow the language directly. In "de.utf-8_x" the '_' sits at 8, not 2,
    // so no region is taken.
    if (separator != std::string_view::npos && separator == language.size()) {
        for (const char c : locale.substr(separator + 1)) {
            // Stops at the first non-letter: "pt_BR.UTF-8" gives "BR" and "zh_Hant_TW" gives
            // "HANT".
            if (!IsAsciiLetter(c)) break;
            region += static_cast<char>(c & ~0x20);
        }
    }
    struct Mapping {
        std::string_view language;
        std::string_view region;  // empty: any
        std::string_view code;
    };
    // The first matching entry wins, and an empty region matches any region. "zh_CN" and "pt_PT"
    // match nothing and fall through to "zh" and "pt".
    static constexpr Mapping kMappings[] = {
        {"pt", "BR", "br"},  {"zh", "TW", "zh2"},   {"zh", "HK", "zh2"},
        {"zh", "MO", "zh2"}, {"zh", "HANT", "zh2"}, {"en", "US", "us"},
        {"fa", "", "ir"},    {"nb", "", "no"},      {"nn", "", "no"},
    };
    for (const Mapping& mapping : kMappings) {
        if (mapping.language == language && (mapping.region.empty() || mapping.region == region))
            return std::string(mapping.code);
    }
    return language;
}

bool CUserLocale::GetUserLocale(std::string& variable, std::string& locale) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* set = std::getenv(name);
        // An unset variable is treated like an empty one and moves the search on to the next name.
        std::string value = set != nullptr ? set : "";
        if (std::string_view(name) == "LANGUAGE") {
            // A list of preferences: the first entry counts.
            const std::size_t start = value.find_first_not_of(':');
            // Leading colons are skipped: ":fr:de" gives "fr". When there is no further colon,
            // find gives npos and substr takes the rest. "::" yields empty and falls through to
            // LC_ALL.
            value = start == std::string::npos ? std::string()
                                               : value.substr(start, value.find(':', start) - start);
        }
        if (!value.empty()) {
            variable = name;
            locale = std::move(value);
            return true;
        }
    }
    return false;
}

}  // namespace wendra
