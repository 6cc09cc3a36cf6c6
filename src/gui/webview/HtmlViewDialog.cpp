/*
 * Shows one web page in a modal dialog with a back button, and lays both widgets out by hand
 * rather than through a layout. The constructor sets the title, icon, background and widgets,
 * places them with Arrange and only then starts the load. resizeEvent and changeEvent call Arrange
 * again on every size, direction or font change. ButtonRect and ViewRect compute left-to-right
 * geometry, which Arrange mirrors for right-to-left languages.
 */
#include "gui/webview/HtmlViewDialog.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QWebEnginePage>
#include <algorithm>

#include "gui/webview/MainHtmlView.h"

namespace wendra::gui::webview {
namespace {

// The low byte is red, the next is green and the third is blue: 0x00336699 gives red 0x99, green
// 0x66 and blue 0x33. The top byte is ignored.
QColor ToColor(RgbColour colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

CHtmlViewDialog::CHtmlViewDialog(const CHtmlDialogRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      text_(request.text) {
    // ApplicationModal blocks input to every other window of the program, not only the parent.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromStdString(request.title));
    // The icon comes from the parent's top-level window; with no parent, or a main window without
    // an icon, the application's icon is used.
    const QWidget* mainWindow = parent != nullptr ? parent->window() : nullptr;
    setWindowIcon(mainWindow != nullptr && !mainWindow->windowIcon().isNull() ? mainWindow->windowIcon()
                                                                              : QApplication::windowIcon());
    const QColor background = ToColor(request.background);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    // Without auto-fill, the palette's Window colour would not be painted behind the widgets.
    setAutoFillBackground(true);

    view_ = new CMainHtmlView(this);
    view_->setAccessibleName(QString::fromStdString(request.title));
    // The page's own background matches the dialog's.
    view_->page()->setBackgroundColor(background);
    back_ = new QPushButton(QString::fromStdString(request.backCaption), this);
    back_->setDefault(true);
    // The button ends the dialog the same way the close box does, so exec returns Rejected.
    connect(back_, &QPushButton::clicked, this, &QDialog::reject);
    // Reading order: the page, then the button.
    setTabOrder(view_, back_);

    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    // Runs before the load so the view already has its final geometry.
    Arrange();
    view_->load(CMainHtmlView::MakeRequest(request));
}

QRect CHtmlViewDialog::ButtonRect(const QSize& size, const QSize& button) {
    // For an 800x400 dialog and a 180x30 button this gives x = 800-180-5 = 615 and y = 400-30-10 =
    // 360.
    return QRect(size.width() - button.width() - kButtonRight,
                 size.height() - button.height() - kButtonBottom, button.width(), button.height());
}

QRect CHtmlViewDialog::ViewRect(const QSize& size, const QRect& button) {
    // Continuing that example: bottom = 360-10 = 350, so the view is (3, 3, 794, 347).
    const int bottom = button.top() - kViewAboveButton;
    // std::max keeps width and height from going negative in a very small dialog.
    return QRect(kViewMargin, kViewMargin, std::max(0, size.width() - 2 * kViewMargin),
                 std::max(0, bottom - kViewMargin));
}

void CHtmlViewDialog::Arrange() {
    // The button keeps its size, wide enough for its caption in every language.
    const QSize hint = back_->sizeHint();
    const QSize button(std::max(hint.width(), kButtonMinimumWidth), hint.height());
    const QRect buttonRect = ButtonRect(size(), button);
    // Mirrored for a right-to-left language: the button goes to the bottom left.
    back_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), buttonRect));
    // Both rectangles are mirrored against the same rect(), so the gap between them survives the
    // flip.
    view_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), ViewRect(size(), buttonRect)));
}

void CHtmlViewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Arrange();
}

void CHtmlViewDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A font change alters the button's size hint, and a direction change swaps its side.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) Arrange();
}

}  // namespace wendra::gui::webview
