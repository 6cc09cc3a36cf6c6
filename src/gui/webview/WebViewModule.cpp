// The module's entry point: the window loads this file and looks the function up by name.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QString>
#include <string>
#include <type_traits>

#include "gui/webview/HtmlViewDialog.h"
#include "gui/webview/WebViewEntry.h"

// QtGui exports these for the engine, without a public declaration.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The engine expects a drawing context shared by the whole application. Qt makes one at start-up
// when asked to (Qt::AA_ShareOpenGLContexts), which would load the system's GL libraries into every
// window; it is made here instead, when the browser is first needed.
void ProvideShareContext() {
    if (qt_gl_global_share_context() != nullptr) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    // Without any GL the engine still draws in software; it only reads the context's format.
    context->create();
    qt_gl_set_global_share_context(context);
}

// The engine aborts the whole process when its helper program or its resources are missing, so
// they are looked for before anything of it is made.
bool EngineInstalled(std::string& reason) {
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty())
        helper =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    if (!QFileInfo(helper).isExecutable()) {
        reason = "the engine's helper program " + helper.toStdString() + " is missing";
        return false;
    }
    QString resources = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (resources.isEmpty())
        resources = QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
    const QString pack = resources + QStringLiteral("/qtwebengine_resources.pak");
    if (!QFileInfo(pack).isReadable()) {
        reason = "the engine's resources " + pack.toStdString() + " are missing";
        return false;
    }
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int wendra_webview_show_html_dialog_v1(
    const wendra::CHtmlDialogRequest& request, QWidget* parent, std::string& reason) {
    static_assert(std::is_same_v<decltype(&wendra_webview_show_html_dialog_v1),
                                 wendra::gui::webview::ShowHtmlDialogFunction>);
    if (!EngineInstalled(reason)) return wendra::gui::webview::kCannotStart;
    ProvideShareContext();
    wendra::gui::webview::CHtmlViewDialog dialog(request, parent);
    dialog.exec();
    return wendra::gui::webview::kDialogClosed;
}
