#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendra {
class IApplicationDataForView;
}

namespace wendra::cli {

class CConsoleScreen;
class CLineInput;

// Asks a person at the terminal for the access data, with the access page's translated labels;
// the password without echo. Enter keeps a value shown in brackets.
class CAccessPrompt {
public:
    enum class Result { kDone, kEnded, kInterrupted };

    CAccessPrompt(IApplicationDataForView& data, CLineInput& in, CConsoleScreen& screen)
        : data_(data), in_(in), screen_(screen) {}

    // Company id, user name and password; with `all` every one, else only the empty ones.
    Result AskAccessData(bool all);
    // User name and password of the internet access (proxy).
    Result AskInternetAccessData();

private:
    // Reads one value into `value`; an empty line keeps a shown (non-hidden) value.
    Result Ask(std::uint32_t key, std::string_view fallback, std::string& value, bool hidden);
    std::string Text(std::uint32_t key, std::string_view fallback);

    IApplicationDataForView& data_;
    CLineInput& in_;
    CConsoleScreen& screen_;
};

}  // namespace wendra::cli
