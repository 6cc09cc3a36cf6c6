#pragma once

// The seam between the window and its embedded browser. The browser lives in a module of its own
// that the window loads when the HTML dialog first opens, so that a window that never shows it
// neither maps the engine's libraries nor starts its processes.
#include <string>

class QWidget;

namespace wendra {
struct CHtmlDialogRequest;
}

namespace wendra::gui::webview {

// Answers of the entry point.
constexpr int kDialogClosed = 1;  // shown modally and closed by the user
constexpr int kCannotStart = 0;   // nothing shown; `reason` says why

// Shows the dialog for `request` modally over `parent` (may be null).
using ShowHtmlDialogFunction = int (*)(const CHtmlDialogRequest& request, QWidget* parent,
                                       std::string& reason);

// The entry point's name in the module; the number changes with the signature.
inline constexpr const char* kShowHtmlDialogSymbol = "wendra_webview_show_html_dialog_v1";
// The module's file, in the library folder's wendra/ (e.g. /usr/lib/wendra).
inline constexpr const char* kModuleFileName = "wendra-webview.so";

}  // namespace wendra::gui::webview
