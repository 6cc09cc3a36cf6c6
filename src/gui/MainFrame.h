#pragma once

#include <QWidget>
#include <array>

class QStackedWidget;
class QToolButton;

namespace wendra {
class CWendraView;
}

namespace wendra::gui {

class CFormPage;

// The program's only top-level window: a fixed 580 x 395 client area that shows one of the three
// pages (access, variants, download) at a time, takes its title from the visible page, refreshes
// it on the worker's updates and closes only when the controller agrees. A "?" button (and F1)
// opens the about box. Window thread only.
class CMainFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 580;
    static constexpr int kClientHeight = 395;

    explicit CMainFrame(CWendraView* view, QWidget* parent = nullptr);

    // The pages in their order; any may be null. The frame takes them over as its children.
    void SetPages(CFormPage* access, CFormPage* variants, CFormPage* download);
    // The visible page; null before the first SwitchPage.
    CFormPage* GetActivePage() const { return active_; }
    const QString& GetDefaultTitle() const { return defaultTitle_; }
    QToolButton* GetAboutButton() const { return aboutButton_; }

public slots:
    // Moves to the next page (back = false) or the previous one; the first call shows the access
    // page. A page whose OnShow answers false is passed over forward.
    void SwitchPage(bool back);
    // The visible page's Refresh.
    void RefreshActivePage();
    // The title the visible page asks for, else the default title.
    void UpdateTitle();
    // Modal.
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceAboutButton();
    // Puts the keyboard on `page`, unless it is on one of its controls already.
    void FocusPage(CFormPage* page);

    CWendraView* view_;  // not owned
    std::array<CFormPage*, 3> pages_{};
    CFormPage* active_ = nullptr;
    QStackedWidget* stack_;
    QToolButton* aboutButton_;
    QString defaultTitle_;
};

}  // namespace wendra::gui
