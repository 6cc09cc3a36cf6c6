#include "gui/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>

#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/WendraView.h"
#include "gui/AboutDlg.h"
#include "gui/AccessibleRoles.h"
#include "gui/FormPage.h"

namespace wendra::gui {
namespace {

constexpr int kAboutButtonSize = 22;
constexpr int kAboutButtonMargin = 4;

}  // namespace

CMainFrame::CMainFrame(CWendraView* view, QWidget* parent)
    : QWidget(parent), view_(view), stack_(new QStackedWidget(this)), aboutButton_(new QToolButton(this)) {
    InstallAccessibleRoles();
    // The client area; the title bar is the window manager's, and Qt scales for the screen itself.
    setFixedSize(kClientWidth, kClientHeight);
    stack_->setGeometry(rect());

    std::string title;
    if (IApplicationDataForView* data = view_ != nullptr ? view_->GetData() : nullptr)
        data->GetFileProductName(title);
    defaultTitle_ = title.empty() ? QStringLiteral("Wendra") : QString::fromStdString(title);
    setWindowTitle(defaultTitle_);

    // Linux desktops have no system menu to extend: a small button and F1 open the about box.
    aboutButton_->setText(QStringLiteral("?"));
    aboutButton_->setAccessibleName(QStringLiteral("?"));
    aboutButton_->setFocusPolicy(Qt::StrongFocus);
    aboutButton_->setAutoRaise(true);
    aboutButton_->resize(kAboutButtonSize, kAboutButtonSize);
    connect(aboutButton_, &QToolButton::clicked, this, &CMainFrame::ShowAbout);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &CMainFrame::ShowAbout);
    PlaceAboutButton();
}

void CMainFrame::SetPages(CFormPage* access, CFormPage* variants, CFormPage* download) {
    pages_ = {access, variants, download};
    for (CFormPage* page : pages_) {
        if (page == nullptr) continue;
        stack_->addWidget(page);
        connect(page, &CFormPage::SwitchPageRequested, this, &CMainFrame::SwitchPage, Qt::UniqueConnection);
        connect(page, &CFormPage::Refreshed, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
    }
    // The about button after the pages' controls in the tab order, above them on the screen.
    aboutButton_->raise();
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        if (*it != nullptr) {
            QWidget::setTabOrder(*it, aboutButton_);
            break;
        }
    }
}

void CMainFrame::SwitchPage(bool back) {
    std::size_t current = pages_.size();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (active_ != nullptr && pages_[i] == active_) current = i;
    }
    std::size_t target = 0;
    if (current < pages_.size()) {
        if (back)
            target = current == 0 ? 0 : current - 1;
        else
            target = current + 1 < pages_.size() ? current + 1 : current;
    }
    CFormPage* page = pages_[target];
    if (page == nullptr) return;

    stack_->setCurrentWidget(page);
    active_ = page;
    if (!page->IsPrepared() && page->OnFirstShow()) page->SetPrepared(true);
    if (!page->OnShow()) {
        // A page with nothing to offer is passed over, whichever way the user came; the last page
        // has nothing after it.
        if (target + 1 < pages_.size()) SwitchPage(false);
        return;
    }
    UpdateTitle();
    page->Refresh();
    FocusPage(page);
}

void CMainFrame::FocusPage(CFormPage* page) {
    // Hiding the previous page hands its focus on along the tab chain, to the "?" button: the
    // keyboard (Enter for the page's default button) belongs to the page shown.
    const QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && page->isAncestorOf(focus) && focus->isVisible() && focus->isEnabled()) return;
    for (QWidget* next = page->nextInFocusChain(); next != page; next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisible() &&
            next->isEnabled()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Nothing to take it yet (a busy page): the page itself, which passes Enter on.
    page->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::UpdateTitle() {
    if (active_ == nullptr) return;
    std::string text;
    const QString title = active_->GetTitle(text) ? QString::fromStdString(text) : defaultTitle_;
    if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::RefreshActivePage() {
    if (active_ != nullptr) active_->Refresh();
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(view_, windowIcon(), this);
    about.exec();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A page's slow call (a login) ends first: the controller takes one call at a time.
    for (CFormPage* page : pages_) {
        if (page != nullptr) page->CancelBackgroundCall();
    }
    IApplicationControlForView* control = view_ != nullptr ? view_->GetControl() : nullptr;
    if (control != nullptr && !control->QueryExit()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    stack_->setGeometry(rect());
    PlaceAboutButton();
}

void CMainFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) PlaceAboutButton();
}

void CMainFrame::PlaceAboutButton() {
    // The top corner at the end of the reading direction.
    const int x = layoutDirection() == Qt::RightToLeft ? kAboutButtonMargin
                                                       : width() - kAboutButtonSize - kAboutButtonMargin;
    aboutButton_->move(x, kAboutButtonMargin);
    aboutButton_->raise();
}

}  // namespace wendra::gui
