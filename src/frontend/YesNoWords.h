#pragma once

#include <string>
#include <string_view>

namespace wendra::frontend {

// The words a console question takes for yes and no in the program's languages: the word itself
// and its initial, in lower case and as the initial appears capitalised in a hint ("[J/n]").
// English's words are understood in every language as well.
struct CYesNoWords {
    struct Word {
        std::string_view word;
        std::string_view initial;
        std::string_view capital;
        std::string_view
            plain;  // the word without accents, as typed on a keyboard without them; may be empty
    };
    Word yes;
    Word no;

    // The words of a language by its code ("de", "JA", "zh2"); English for an unknown code.
    static const CYesNoWords& For(std::string_view language);
    static const CYesNoWords& English();
};

}  // namespace wendra::frontend
