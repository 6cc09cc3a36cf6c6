#pragma once

#include <span>
#include <string>
#include <string_view>

namespace wendra::frontend {

// The languages of the program's language document, for the front ends' help and their check of
// a language chosen on the command line.
class CLanguageNames {
public:
    struct Language {
        std::string_view code;  // as the document names it (upper case)
        std::string_view name;  // in English
    };

    static std::span<const Language> All();
    // The document's code for a code or locale name ("de", "pt_BR", "zh2"); empty when the
    // document has no such language.
    static std::string Find(std::string_view value);
    // "DE German, CS Czech, ..." wrapped to lines of at most `width` characters after `indent`.
    static std::string List(std::string_view indent, std::size_t width);
};

}  // namespace wendra::frontend
