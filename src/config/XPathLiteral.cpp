#include "config/XPathLiteral.h"

namespace wendra {

std::string XPathLiteral(std::string_view value) {
    // Built by appending: "'" + string makes g++ 12 warn falsely (-Wrestrict).
    auto quoted = [value](char quote) {
        std::string out(1, quote);
        out.append(value);
        out += quote;
        return out;
    };
    if (value.find('\'') == std::string_view::npos) return quoted('\'');
    if (value.find('"') == std::string_view::npos) return quoted('"');

    // Both kinds: quote each run without apostrophes in '...' and each apostrophe in "'".
    std::string out = "concat(";
    bool first = true;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t quote = value.find('\'', start);
        const std::size_t end = quote == std::string_view::npos ? value.size() : quote;
        if (end > start) {
            if (!first) out += ',';
            out += '\'';
            out.append(value.substr(start, end - start));
            out += '\'';
            first = false;
        }
        if (quote == std::string_view::npos) break;
        if (!first) out += ',';
        out += "\"'\"";
        first = false;
        start = quote + 1;
    }
    // The value holds both quote kinds, so there are two arguments at least, as concat() needs.
    out += ')';
    return out;
}

}  // namespace wendra
