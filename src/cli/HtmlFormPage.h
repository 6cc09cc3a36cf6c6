#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/IViewFrontEnd.h"

namespace wendra::cli {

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

    // Writes the page into `folder` under a fresh name, readable by the user only (0600).
    static bool Write(const CHtmlDialogRequest& request, const std::filesystem::path& folder,
                      std::filesystem::path& written, std::string& error);
};

}  // namespace wendra::cli
