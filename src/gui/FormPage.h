#pragma once

#include <QWidget>
#include <string>
#include <string_view>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QPushButton;
class QLineEdit;
class QGroupBox;

namespace wendra {
class CWendraView;
class IApplicationControlForView;
class IApplicationDataForView;
}  // namespace wendra

namespace wendra::gui {

// One of the main window's pages. The main frame calls the hooks when it switches pages and on
// every worker update; every visible text is looked up in the language document at run time.
// Window thread only.
class CFormPage : public QWidget {
    Q_OBJECT
public:
    explicit CFormPage(CWendraView* view, QWidget* parent = nullptr);

    // UpdateControls, then UpdateTexts.
    virtual void Refresh();
    virtual void UpdateTexts() {}
    virtual void UpdateControls() {}
    // False makes the main frame move on to the next page.
    virtual bool OnShow() { return true; }
    // Called until it answers true once (then the page counts as prepared).
    virtual bool OnFirstShow() { return true; }
    // True when the main window's title becomes `title`.
    virtual bool GetTitle(std::string& title) {
        (void)title;
        return false;
    }
    // Ends a slow call the page runs on a helper thread (a login) and waits for it; the main frame
    // calls it before it asks the controller whether the program may close.
    virtual void CancelBackgroundCall() {}
    bool IsPrepared() const { return prepared_; }
    void SetPrepared(bool prepared) { prepared_ = prepared; }

    CWendraView* GetView() const { return view_; }
    // The button that Enter presses wherever the focus is on the page, as a dialog's default
    // button; a focused push button takes Enter itself. Null: Enter does nothing.
    void SetDefaultButton(QPushButton* button);
    QPushButton* GetDefaultButton() const { return defaultButton_; }

signals:
    // Asks the main frame to show the next (back = false) or the previous page.
    void SwitchPageRequested(bool back);
    // After each refresh: what GetTitle answers may have changed (a level learnt meanwhile).
    void Refreshed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

    IApplicationDataForView* Data() const;
    IApplicationControlForView* Control() const;
    // Figures and their units read left to right in every language: on a mirrored page they become
    // one isolated left-to-right run after the caption, so "2.11 MB / 6.33 MB" is not reordered.
    std::string FiguresLeftToRight(const std::string& text) const;
    // The translated text of `key`, else `fallback`.
    std::string Text(std::uint32_t key, std::string_view fallback) const;

    // Each sets the text only when it differs, so that a refresh every 250 ms does not flicker and
    // does not reset a screen reader's reading position. A button's or label's accessible name
    // follows its caption.
    static void SetTextIfChanged(QLabel* label, const std::string& text);
    static void SetTextIfChanged(QAbstractButton* button, const std::string& text);
    static void SetTextIfChanged(QLineEdit* edit, const std::string& text);
    static void SetTextIfChanged(QGroupBox* box, const std::string& text);

private:
    CWendraView* view_;  // not owned
    bool prepared_ = false;
    QPushButton* defaultButton_ = nullptr;  // a child
};

}  // namespace wendra::gui
