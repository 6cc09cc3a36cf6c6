#include "util/UserLocale.h"

#include <cstdlib>

namespace wendra {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string CUserLocale::LanguageFromLocale(std::string_view locale) {
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    // "C" and "POSIX" name no language; ISO 639 codes have two or three letters.
    if (language.size() < 2 || language.size() > 3) return {};
    std::string code;
    for (const char c : language) {
        if (!IsAsciiLetter(c)) return {};
        code += static_cast<char>(c | 0x20);
    }
    return code;
}

bool CUserLocale::GetUserLocale(std::string& variable, std::string& locale) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* set = std::getenv(name);
        std::string value = set != nullptr ? set : "";
        if (std::string_view(name) == "LANGUAGE") {
            // A list of preferences: the first entry counts.
            const std::size_t start = value.find_first_not_of(':');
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
