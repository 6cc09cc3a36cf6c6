/*
 * Loads the embedded browser module on first use and shows HTML dialogs through its entry point.
 * Load runs its steps once: it checks that the build includes the browser and that the module file
 * exists. It then sets the engine's flags and loads the library under a temporary message filter,
 * and resolves the dialog function. The result and reason are kept in tried_, loadError_ and show_
 * for every later call. Show loads first and maps only the module's closed answer to Closed.
 */
#include "gui/HtmlViewLoader.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <cstdlib>

#include "base/NotificationHandler.h"
#include "frontend/WebEngineFlags.h"

namespace wendra::gui {
namespace {

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Holds the handler that was active before the filter went in, so the filter can pass other
// messages on to it.
QtMessageHandler previousHandler = nullptr;

// The engine, loaded after the application object, advises settings that would load the GL
// libraries into every window at start; the module provides what it needs when it is loaded.
void DropLateLoadAdvice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // This one message is dropped by its prefix. With no previous handler recorded, the other
    // messages are dropped too.
    if (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin"))) return;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

// The engine reads its command line once, when its first object is made.
void CHtmlViewLoader::SettleEngineFlags() {
    const char* user = std::getenv(kFlagsVariable);
    // An unset variable counts as empty. Compose gets the user's flags and whether the effective
    // user id is 0; its result replaces the variable.
    const frontend::CWebEngineFlags::Start start =
        frontend::CWebEngineFlags::Compose(user != nullptr ? user : "", ::geteuid() == 0);
    ::setenv(kFlagsVariable, start.flags.c_str(), 1);
    if (start.sandboxOff) {
        theNotificationHandler.Notify("running as root: the embedded browser starts without its sandbox",
                                      LogLevel::Warning);
    }
}

std::filesystem::path CHtmlViewLoader::DefaultModulePath() {
    std::error_code error;
    // On failure the path is empty.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / WENDRA_MODULEDIR_FROM_BINDIR / webview::kModuleFileName).lexically_normal();
}

bool CHtmlViewLoader::Built() {
#ifdef WENDRA_WITH_WEBVIEW
    return true;
#else
    return false;
#endif
}

bool CHtmlViewLoader::Load(std::string& reason) {
    // Later calls repeat the first attempt's reason and result without trying to load again.
    if (tried_) {
        reason = loadError_;
        return show_ != nullptr;
    }
    tried_ = true;
    if (!Built()) {
        loadError_ = "this build has no embedded browser";
    } else if (module_.empty() || !std::filesystem::exists(module_)) {
        loadError_ = "the embedded browser's module " + module_.string() + " is missing";
    } else {
        SettleEngineFlags();
        // The engine describes its set-up at length on every start; QT_LOGGING_RULES still wins.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        library_.setFileName(QString::fromStdString(module_.string()));
        // The filter is installed only around load(), so only messages raised while the module
        // loads pass through it.
        previousHandler = qInstallMessageHandler(DropLateLoadAdvice);
        const bool loaded = library_.load();
        qInstallMessageHandler(previousHandler);
        if (!loaded) {
            loadError_ =
                "the embedded browser's module does not load: " + library_.errorString().toStdString();
        } else {
            // resolve gives null when the symbol is absent, which leaves show_ null and Load
            // false.
            show_ = reinterpret_cast<webview::ShowHtmlDialogFunction>(
                library_.resolve(webview::kShowHtmlDialogSymbol));
            if (show_ == nullptr) loadError_ = "the embedded browser's module has no entry point";
        }
    }
    reason = loadError_;
    return show_ != nullptr;
}

CHtmlViewLoader::Outcome CHtmlViewLoader::Show(const CHtmlDialogRequest& request, QWidget* parent,
                                               std::string& reason) {
    if (!Load(reason)) return Outcome::Unavailable;
    // Any answer from the dialog other than kDialogClosed counts as Unavailable, with the reason
    // the module wrote.
    return show_(request, parent, reason) == webview::kDialogClosed ? Outcome::Closed : Outcome::Unavailable;
}

}  // namespace wendra::gui
