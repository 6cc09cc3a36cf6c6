/*
 * The base widget for the main window's pages. The constructor paints the page in the view's
 * background colour, and Refresh runs UpdateControls, then UpdateTexts, then emits Refreshed.
 * keyPressEvent sends an unmodified Enter to the page's focused push button, or else to its
 * default button. Text looks up a translation through the view's data and falls back to the given
 * string. The SetTextIfChanged overloads write only when the shown text differs.
 */
#include "gui/FormPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "core/IApplicationDataForView.h"
#include "core/WendraView.h"
#include "gui/AccessibleRoles.h"

namespace wendra::gui {

namespace {

// RgbColour keeps red in the lowest byte, then green, then blue: 0x00336699 gives red 0x99, green
// 0x66, blue 0x33.
QColor ToQColor(RgbColour colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

CFormPage::CFormPage(CWendraView* view, QWidget* parent) : QWidget(parent), view_(view) {
    // Before the pages build their controls.
    InstallAccessibleRoles();
    // Labels and buttons are drawn on the page's own background, the view's colour.
    if (view_ != nullptr) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, ToQColor(view_->GetBackgroundColour()));
        setPalette(palette);
        setAutoFillBackground(true);
    }
}

void CFormPage::Refresh() {
    UpdateControls();
    // Refreshed comes only after both hooks, so a listener that reads GetTitle sees the updated
    // state.
    UpdateTexts();
    emit Refreshed();
}

void CFormPage::SetDefaultButton(QPushButton* button) {
    // The old button loses its default look, so at most one button of the page shows as default.
    if (defaultButton_ != nullptr) defaultButton_->setDefault(false);
    defaultButton_ = button;
    if (button != nullptr) button->setDefault(true);
}

void CFormPage::keyPressEvent(QKeyEvent* event) {
    // Outside a dialog Qt gives Enter to no default button: the page passes it on itself. It gets
    // here from any control of the page that does not use Enter (a check box, a label, the page).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift or Ctrl with Enter goes to the base handler; the keypad's Enter carries KeypadModifier
    // and still counts as Enter.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    QPushButton* target = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // A focused widget that is not a push button, or lies outside this page, leaves the choice to
    // the default button.
    if (target == nullptr || !isAncestorOf(target)) target = defaultButton_;
    // With no target, or a hidden or disabled one, the key goes on unhandled; a null default
    // button therefore makes Enter do nothing here.
    if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted, so the key does not travel on to the parent widgets.
    event->accept();
    target->click();
}

IApplicationDataForView* CFormPage::Data() const {
    // No view gives null, and each caller must check for it.
    return view_ != nullptr ? view_->GetData() : nullptr;
}

IApplicationControlForView* CFormPage::Control() const {
    return view_ != nullptr ? view_->GetControl() : nullptr;
}

std::string CFormPage::FiguresLeftToRight(const std::string& text) const {
    if (!isRightToLeft()) return text;
    // Everything from the first digit to the end is wrapped in a left-to-right isolate: "Size 2.11
    // MB" becomes "Size " + U+2066 + "2.11 MB" + U+2069. Text on a left-to-right page, or text
    // without a digit, comes back unchanged.
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos) return text;
    return text.substr(0, first) + "\u2066" + text.substr(first) + "\u2069";
}

std::string CFormPage::Text(std::uint32_t key, std::string_view fallback) const {
    std::string text;
    // Missing data and a failed lookup both give the fallback.
    if (IApplicationDataForView* data = Data(); data == nullptr || !data->GetText(key, text, fallback))
        text.assign(fallback);
    return text;
}

void CFormPage::SetTextIfChanged(QLabel* label, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // A null label is ignored, and the comparison is made on the converted QString.
    if (label == nullptr || label->text() == value) return;
    label->setText(value);
}

void CFormPage::SetTextIfChanged(QAbstractButton* button, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (button == nullptr || button->text() == value) return;
    button->setText(value);
    // The caption without its mnemonic marker is what a screen reader says.
    button->setAccessibleName(QString(value).remove(QLatin1Char('&')));
}

void CFormPage::SetTextIfChanged(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit == nullptr || edit->text() == value) return;
    edit->setText(value);
}

void CFormPage::SetTextIfChanged(QGroupBox* box, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (box == nullptr || box->title() == value) return;
    box->setTitle(value);
    // Unlike a button's name, the title keeps any '&' in the accessible name.
    box->setAccessibleName(value);
}

}  // namespace wendra::gui
