#include "gui/WindowApp.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/WendraApp.h"
#include "frontend/ErrorContextReader.h"
#include "gui/FormAccess.h"
#include "gui/FormDownload.h"
#include "gui/FormVariants.h"
#include "gui/MainFrame.h"
#include "gui/QtViewFrontEnd.h"
#include "gui/WindowResources.h"
#include "util/TextCompare.h"

namespace wendra::gui {

bool CWindowApp::HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool CWindowApp::IsRightToLeft(const std::string& languageCode) {
    return EqualsNoCase(languageCode, "IR") || EqualsNoCase(languageCode, "FA");
}

int CWindowApp::Run() {
    // Settings of the window (the registry key of old) live under this name.
    QCoreApplication::setOrganizationName(QStringLiteral("Wendra"));
    QCoreApplication::setApplicationName(QStringLiteral("Wendra"));
    // Lets the desktop match the window to its entry (and icon) in the application menu.
    QGuiApplication::setDesktopFileName(QStringLiteral(WENDRA_APP_ID));
    // The icons live in the window's static library: registered before the first is loaded.
    InitWindowResources();
    const QIcon icon(QStringLiteral(":/icons/wendra.svg"));
    QApplication::setWindowIcon(icon);

    CWendraApp app{CCommandLine(args_)};
    if (secrets_.password) app.SetPasswordPreset(*secrets_.password);
    // Attached before the configuration is loaded: the start-up's error boxes are the window's.
    CQtViewFrontEnd frontEnd(app.GetView());
    app.GetView().SetFrontEnd(&frontEnd);
    // Every failure report is heard, so that the boxes and the status text can say it in words.
    app.SetErrorReportListener(
        [&frontEnd](int code, std::optional<std::string_view> detail, const std::string& line) {
            frontEnd.GetFailureReports().Add(code, detail, line);
        });
    frontEnd.SetErrorContext(
        [&app](int code) { return frontend::CErrorContextReader::Read(app.GetData(), code); });

    int exitCode = 1;
    if (app.InitInstance()) {
        if (secrets_.proxyPassword) app.GetData().SetInternetPassword(*secrets_.proxyPassword);
        std::string language;
        app.GetData().GetLanguageCode(language);
        if (IsRightToLeft(language)) QApplication::setLayoutDirection(Qt::RightToLeft);

        CMainFrame frame(&app.GetView());
        frame.setWindowIcon(icon);
        frontEnd.SetMainWindow(&frame);
        QObject::connect(&frontEnd, &CQtViewFrontEnd::UpdateRequested, &frame,
                         &CMainFrame::RefreshActivePage);
        // Qt's parent owns the pages: the frame deletes them with itself.
        auto* download = new CFormDownload(&app.GetView(), &frame);
        download->SetFailureReports(&frontEnd.GetFailureReports());
        frame.SetPages(new CFormAccess(&app.GetView(), &frame), new CFormVariants(&app.GetView(), &frame),
                       download);
        frame.SwitchPage(false);
        frame.show();
        frame.repaint();
        exitCode = QApplication::exec();
        // The window is gone: nothing may show a box on it any more.
        frontEnd.SetMainWindow(nullptr);
    }
    app.ExitInstance();
    app.GetView().SetFrontEnd(nullptr);
    app.SetErrorReportListener({});
    return exitCode;
}

}  // namespace wendra::gui
