#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/IViewFrontEnd.h"

namespace wendra::frontend {

// The console's stand-in for the embedded browser: a local page that posts the request's form to
// its address as soon as a browser opens it, so the desktop's own browser shows the real page.
class CHtmlFormPage {
public:
    using Field = std::pair<std::string, std::string>;

    // The name=value pairs of a form-encoded body, decoded ("+" is a blank, "%XX" a byte); a
    // malformed escape stays as it is.
    static std::vector<Field> ParseForm(std::string_view body);

    // The page: a form with method POST to request.url, one hidden field per posted pair, sent
    // when the page has loaded (with a button for a browser without scripts). The page is UTF-8;
    // values that are no UTF-8 are declared windows-1252, whose bytes the browser sends back
    // unchanged. Line ends in values are written as character references, which keeps "\r\n".
    static std::string Build(const CHtmlDialogRequest& request);

    // Whether a form may post to the address: only "http://" and "https://" (in any letter case).
    // Another scheme (javascript:, data:, file:) would run or read something in the browser.
    static bool IsWebAddress(std::string_view url);

    // Writes the page into `folder` under a fresh name, readable by the user only (0600). An address
    // that IsWebAddress refuses writes nothing and fails with a message.
    static bool Write(const CHtmlDialogRequest& request, const std::filesystem::path& folder,
                      std::filesystem::path& written, std::string& error);

    // Removes the page after `delay` from a detached process of its own, so that the browser has
    // time to load it while this program may end at once. False when no such process could be
    // started (the page then stays).
    static bool RemoveLater(const std::filesystem::path& page, std::chrono::seconds delay);
};

}  // namespace wendra::frontend
