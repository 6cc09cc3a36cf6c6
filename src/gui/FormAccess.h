#pragma once

#include <memory>

#include "base/ErrorCodes.h"
#include "frontend/BackgroundCall.h"
#include "gui/FormPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

namespace wendra::gui {

// The first page: company id, user name and password, and the internet access's own user name
// and password once the internet access asks for them. OK logs in on a helper thread, so the window
// stays responsive and can be closed meanwhile; the forgotten-password request runs the same way.
class CFormAccess : public CFormPage {
    Q_OBJECT
public:
    // A page button was used while the page had no main frame as its parent.
    static constexpr int kErrorNoMainFrame = ErrorCode::kNoMainFrame;

    explicit CFormAccess(CWendraView* view, QWidget* parent = nullptr);
    ~CFormAccess() override;

    void UpdateTexts() override;
    void UpdateControls() override;
    // Fills the fields from the data (the command line's presets) and shows the forgotten-password
    // button only when that request is configured.
    bool OnFirstShow() override;
    bool GetTitle(std::string& title) override;
    void CancelBackgroundCall() override;

    // True while a login or a forgotten-password request runs.
    bool IsBusy() const { return running_ != Running::kNone; }

    QLineEdit* CompanyIdEdit() const { return companyId_; }
    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* InternetUserNameEdit() const { return internetUser_; }
    QLineEdit* InternetPasswordEdit() const { return internetPassword_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* QuitButton() const { return quit_; }
    QPushButton* ForgotButton() const { return forgot_; }
    QLabel* VersionLabel() const { return version_; }
    QLabel* InternetHeading() const { return internetHeading_; }

signals:
    // A slow call has ended and the page has dealt with its result.
    void BackgroundCallFinished(int result);

private slots:
    // Window thread: the helper's call has returned.
    void OnCallReturned();

private:
    enum class Running { kNone, kLogin, kForgotPassword };

    void OnOk();
    void OnQuit();
    void OnForgotPassword();
    // Hands the fields to the data; false (with error 2001) when the page has no main frame.
    bool StoreFields();
    bool Start(Running what);
    void SetBusy(bool busy);
    void FocusAfterLogin(int code);

    QLabel* heading_;
    QFrame* headingLine_;
    QLabel* companyIdLabel_;
    QLineEdit* companyId_;
    QLabel* userNameLabel_;
    QLineEdit* userName_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QLabel* internetHeading_;
    QFrame* internetLine_;
    QLabel* internetUserLabel_;
    QLineEdit* internetUser_;
    QLabel* internetPasswordLabel_;
    QLineEdit* internetPassword_;
    QPushButton* ok_;
    QPushButton* quit_;
    QPushButton* forgot_;
    QLabel* version_;
    bool passwordForgotten_ = false;
    Running running_ = Running::kNone;
    std::unique_ptr<frontend::CBackgroundCall> call_;
};

}  // namespace wendra::gui
