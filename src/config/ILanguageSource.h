#pragma once

#include <string>

namespace wendra {

// What the provider asks when it looks up a text: the language the user chose and the one to
// fall back on. The application's data answers; the provider knows nothing else of it.
class ILanguageSource {
public:
    virtual ~ILanguageSource() = default;

    virtual std::string GetLanguage() const = 0;
    virtual std::string GetDefaultLanguage() = 0;
};

}  // namespace wendra
