#include "gui/webview/MainHtmlView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace wendra::gui::webview {

namespace {

// One profile for the whole run that keeps nothing on disk: the pages carry tickets, and their
// cookies and cache end with the program. It lives as long as the application object (after every
// page, which a profile must outlive).
QWebEngineProfile* SessionProfile() {
    static QWebEngineProfile* profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

}  // namespace

CMainHtmlView::CMainHtmlView(QWidget* parent) : QWebEngineView(parent) {
    setPage(new QWebEnginePage(SessionProfile(), this));
    setAcceptDrops(false);
    connect(page(), &QWebEnginePage::newWindowRequested, this, &CMainHtmlView::OnNewWindowRequested);
    // The user can type into the page at once.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        if (focusProxy() != nullptr) focusProxy()->setAcceptDrops(false);
        setFocus(Qt::OtherFocusReason);
    });
}

QWebEngineHttpRequest CMainHtmlView::MakeRequest(const CHtmlDialogRequest& request) {
    QWebEngineHttpRequest http(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    if (request.postData.empty()) return http;
    http.setMethod(QWebEngineHttpRequest::Post);
    if (request.postMode == CHtmlDialogRequest::kPostForm)
        http.setHeader(QByteArrayLiteral("Content-Type"),
                       QByteArrayLiteral("application/x-www-form-urlencoded"));
    else if (request.postMode == CHtmlDialogRequest::kPostXml)
        http.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml"));
    http.setPostData(QByteArray(request.postData.data(), static_cast<qsizetype>(request.postData.size())));
    return http;
}

bool CMainHtmlView::MayOpenOutside(const QUrl& url) {
    // Another scheme (file:, a desktop handler's own) would open something local or run a program.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void CMainHtmlView::contextMenuEvent(QContextMenuEvent* event) {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    event->accept();
    if (request == nullptr || !ShowsContextMenu(request->isContentEditable())) return;
    // The edit commands only: the engine's full menu also offers to open links in new windows,
    // save the page or show its source.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QWebEnginePage::WebAction action :
         {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
          QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
        if (action == QWebEnginePage::Cut || action == QWebEnginePage::SelectAll) menu->addSeparator();
        menu->addAction(pageAction(action));
    }
    menu->popup(event->globalPos());
}

void CMainHtmlView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    // Polished after its own constructor has said it takes drops.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(event->child())) child->setAcceptDrops(false);
    }
}

void CMainHtmlView::dragEnterEvent(QDragEnterEvent* event) {
    event->ignore();
}

void CMainHtmlView::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

void CMainHtmlView::dropEvent(QDropEvent* event) {
    event->ignore();
}

void CMainHtmlView::OnNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Not opened in any page of ours: the engine drops the request, the desktop shows the address.
    if (MayOpenOutside(request.requestedUrl())) QDesktopServices::openUrl(request.requestedUrl());
}

}  // namespace wendra::gui::webview
