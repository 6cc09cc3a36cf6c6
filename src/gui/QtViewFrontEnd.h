#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include "core/IViewFrontEnd.h"
#include "frontend/ErrorWords.h"
#include "frontend/FailureReports.h"
#include "gui/HtmlViewLoader.h"

namespace wendra {
class CWendraView;
}

namespace wendra::gui {

// The view's front end in the window: modal message boxes parented to the main window, refreshes
// of the visible page queued on the window thread, and the close request.
//
// PostUpdate runs on the worker's (or a helper's) thread: it never blocks and queues at most one
// call at a time, so a worker that reports thousands of times a second costs one refresh per turn
// of the window's loop. The queued call first serves a question the worker or a helper thread
// waits on, then asks for the refresh.
class CQtViewFrontEnd : public QObject, public IViewFrontEnd {
    Q_OBJECT
public:
    explicit CQtViewFrontEnd(CWendraView& view, QObject* parent = nullptr);

    // The window that boxes belong to and that a close request goes to; may be null (start-up).
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }
    QWidget* GetMainWindow() const { return mainWindow_; }
    // Where the forgot-password page is written when the embedded browser is not available
    // ($TMPDIR by default).
    void SetPageFolder(std::filesystem::path folder) { pageFolder_ = std::move(folder); }
    // The embedded browser's module (tests point it elsewhere); before the first dialog only.
    void SetHtmlViewModule(std::filesystem::path module) { htmlView_.SetModule(std::move(module)); }

    // The failure reports heard since start-up (from any thread): a warning or error box that follows
    // one shows it in words as well.
    frontend::CFailureReports& GetFailureReports() { return failureReports_; }
    // What the words of a report may name: the service, the files, the folders (window thread).
    void SetErrorContext(std::function<frontend::CErrorContext(int code)> context) {
        errorContext_ = std::move(context);
    }

    int ShowMessageBox(int type, const std::string& text, const std::string& caption) override;
    // The page in the embedded browser's modal dialog. When that browser cannot start (or the
    // build has none): a local page that posts the form, opened in the desktop's browser, and a
    // box that says so; the page, which holds a ticket, is removed a minute later.
    bool ShowHtmlDialog(const CHtmlDialogRequest& request) override;
    bool PostUpdate(int code) override;
    bool CloseApplication() override;

    static constexpr std::chrono::seconds kPageLifetime{60};

signals:
    // Window thread, after a queued update: the visible page should refresh.
    void UpdateRequested();

private slots:
    void OnUpdate();

private:
    bool ShowInDesktopBrowser(const CHtmlDialogRequest& request, const std::string& why);
    // The box's text with the words of the failures it follows.
    std::string WithFailureWords(const std::string& text);

    CWendraView& view_;
    QPointer<QWidget> mainWindow_;
    std::filesystem::path pageFolder_;
    CHtmlViewLoader htmlView_;
    std::atomic<bool> updatePending_{false};
    frontend::CFailureReports failureReports_;
    std::function<frontend::CErrorContext(int code)> errorContext_;
};

}  // namespace wendra::gui
