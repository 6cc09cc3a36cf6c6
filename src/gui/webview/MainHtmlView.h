#pragma once

#include <QWebEngineHttpRequest>
#include <QWebEngineView>

#include "core/IViewFrontEnd.h"

class QWebEngineNewWindowRequest;

namespace wendra::gui::webview {

// The browser inside the HTML dialog. It decides what the page may do around itself: an edit menu
// on editable content and no menu elsewhere, a request for a new window goes to the desktop's
// browser (never a second window of this program), nothing can be dropped into it, and the page
// finds no object of this program among its scripts' globals (no web channel is installed).
class CMainHtmlView : public QWebEngineView {
    Q_OBJECT
public:
    explicit CMainHtmlView(QWidget* parent = nullptr);

    // POST with exactly the request's body and the post mode's content type; a plain GET when
    // there is no body.
    static QWebEngineHttpRequest MakeRequest(const CHtmlDialogRequest& request);

    // Whether a right click shows a menu: only on content the user can edit.
    static bool ShowsContextMenu(bool contentEditable) { return contentEditable; }

    // Only addresses a browser may show to the user go out to the desktop.
    static bool MayOpenOutside(const QUrl& url);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The engine draws into a child widget that takes drops; it is told not to, whenever one comes.
    void childEvent(QChildEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
};

}  // namespace wendra::gui::webview
