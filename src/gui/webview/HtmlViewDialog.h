#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <string>

#include "core/IViewFrontEnd.h"

class QPushButton;

namespace wendra::gui::webview {

class CMainHtmlView;

// The modal dialog that shows one web page: the browser fills it above a single back button at
// the bottom right. Resizable and maximisable, never smaller than its minimum; the back button
// and the close box end it.
class CHtmlViewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{800, 320};
    static constexpr QSize kInitialSize{800, 400};
    static constexpr int kButtonRight = 5;       // button to the right edge
    static constexpr int kButtonBottom = 10;     // button to the bottom edge
    static constexpr int kViewMargin = 3;        // browser to the other edges
    static constexpr int kViewAboveButton = 10;  // browser's bottom to the button's top
    static constexpr int kButtonMinimumWidth = 180;

    // Opens the request's address at once; the window's icon is the main window's.
    explicit CHtmlViewDialog(const CHtmlDialogRequest& request, QWidget* parent = nullptr);

    CMainHtmlView* View() const { return view_; }
    QPushButton* BackButton() const { return back_; }
    // The caller's text (the ticket), kept with the dialog.
    const std::string& Text() const { return text_; }

    // Where the button and the browser go in a client area of `size` (left to right).
    static QRect ButtonRect(const QSize& size, const QSize& button);
    static QRect ViewRect(const QSize& size, const QRect& button);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Arrange();

    CMainHtmlView* view_ = nullptr;
    QPushButton* back_ = nullptr;
    std::string text_;
};

}  // namespace wendra::gui::webview
