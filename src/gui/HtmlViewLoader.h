#pragma once

#include <QLibrary>
#include <filesystem>
#include <string>

#include "core/IViewFrontEnd.h"
#include "gui/webview/WebViewEntry.h"

class QWidget;

namespace wendra::gui {

// Opens the HTML dialog through the embedded-browser module, which is loaded on the first call
// only (and then stays: the engine cannot be unloaded). Before loading, the engine's command line
// is settled: without its sandbox when running as root (logged at WARNING), software rendering,
// and the user's own flags kept.
class CHtmlViewLoader {
public:
    enum class Outcome { Closed, Unavailable };

    // <module> in the library folder's wendra/, found from the program's own file (build tree and
    // installation alike).
    static std::filesystem::path DefaultModulePath();
    // Whether this build has the module at all (-DWENDRA_WEBENGINE).
    static bool Built();

    explicit CHtmlViewLoader(std::filesystem::path module = DefaultModulePath())
        : module_(std::move(module)) {}
    // Before the first Show only.
    void SetModule(std::filesystem::path module) { module_ = std::move(module); }

    // Window thread; modal. Unavailable (with the reason) when the module is not built, does not
    // load, or finds the engine missing; nothing was shown then.
    Outcome Show(const CHtmlDialogRequest& request, QWidget* parent, std::string& reason);

    // Puts the engine's command line into QTWEBENGINE_CHROMIUM_FLAGS (frontend::CWebEngineFlags for
    // this process's effective user) and logs a sandbox turned off. Done once, before the module loads.
    static void SettleEngineFlags();

    // Whether the module is loaded in this process.
    bool Loaded() const { return show_ != nullptr; }

private:
    bool Load(std::string& reason);

    std::filesystem::path module_;
    QLibrary library_;
    webview::ShowHtmlDialogFunction show_ = nullptr;
    bool tried_ = false;
    std::string loadError_;
};

}  // namespace wendra::gui
