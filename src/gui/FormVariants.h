#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "frontend/VariantChoice.h"
#include "gui/FormPage.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace wendra::frontend {
class CBackgroundCall;
}

namespace wendra::gui {

// The contents page: one row per variant on offer (a check box, in single mode a radio button, or
// plain text for a visible required variant), the total size of the choice, the configured notice,
// OK, back and quit. The variants' update descriptions are fetched off the window thread the first
// time the page is shown; the page is busy meanwhile. The data's selection mirrors the rows after
// every refresh.
class CFormVariants : public CFormPage {
    Q_OBJECT
public:
    // Distance from one row to the next, at least.
    static constexpr int kRowStep = 25;

    explicit CFormVariants(CWendraView* view, QWidget* parent = nullptr);
    ~CFormVariants() override;

    void UpdateTexts() override;
    void UpdateControls() override;
    bool OnShow() override;
    bool OnFirstShow() override;
    bool GetTitle(std::string& title) override;

    // The variants' descriptions are still being fetched.
    bool IsBusy() const { return busy_; }
    // What the rows were built from; empty before the build and after a failed one.
    const frontend::CVariantChoice& GetChoice() const { return choice_; }
    // The control of row `row` (a button or a label), none outside the rows.
    QWidget* GetRowControl(int row) const;
    QPushButton* GetOkButton() const { return okButton_; }
    QPushButton* GetBackButton() const { return backButton_; }
    QPushButton* GetQuitButton() const { return quitButton_; }
    QLabel* GetTotalLabel() const { return totalLabel_; }
    QGroupBox* GetNoticeBox() const { return noticeBox_; }
    QLabel* GetNoticeLabel() const { return noticeLabel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        std::unique_ptr<QWidget> control;   // a child of the rows' widget until the rows are rebuilt
        QAbstractButton* button = nullptr;  // none for plain text
        QLabel* label = nullptr;            // none for a button
        QString text;                       // the full display text; the row may show it shortened
    };

private slots:
    // Window thread, once the fetch has returned: builds the rows, or moves on when there is no
    // choice to make.
    void OnPrepared();

private:
    void StartPreparation();
    // Rebuilds the rows from the data; true when there is more than one variant to choose from.
    bool BuildControls();
    void ClearRows();
    void OnRowToggled(int row, bool checked);
    void OnOk();
    void OnBack();
    void OnQuit();
    void SetBusy(bool busy);
    void FocusFirstControl();
    // Shortens the buttons' texts to the rows' width; the whole text stays as tooltip and name.
    void FitRowTexts();

    frontend::CVariantChoice choice_;
    std::vector<Row> rows_;
    bool needed_ = false;
    bool busy_ = false;
    std::string title_;  // read before the fetch, which changes the data's current variant meanwhile

    QLabel* heading_ = nullptr;
    QScrollArea* rowsArea_ = nullptr;
    QWidget* rowsWidget_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QButtonGroup* radioGroup_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QLabel* picture_ = nullptr;
    QGroupBox* noticeBox_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QTimer* questionTimer_ = nullptr;
    std::unique_ptr<frontend::CBackgroundCall> preparation_;
};

}  // namespace wendra::gui
