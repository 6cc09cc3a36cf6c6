/*
 * The access page where the user enters a company id, user name and password, and when asked a
 * second set of internet access data. The constructor builds the widgets with placeholder texts;
 * UpdateTexts puts in the language's texts, UpdateControls shows the internet section, and
 * OnFirstShow fills the fields from the data. OK and the forgot button store the fields into the
 * data and start a call on a helper thread. Its end is queued back to OnCallReturned on the window
 * thread, which joins it, ends the busy state and acts on the code. CancelBackgroundCall, which
 * the destructor also runs, stops a call that is still running.
 */
#include "gui/FormAccess.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/ErrorHandlerSlot.h"
#include "config/ConfigKeys.h"
#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/LoginResult.h"
#include "core/WendraView.h"
#include "frontend/LoginPolicy.h"
#include "util/TextCompare.h"

namespace wendra::gui {
namespace {

// Room at the top corner for the main frame's "?" button.
constexpr int kCornerButtonRoom = 30;

// A bold section heading that wraps instead of widening the page.
QLabel* Heading(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// A sunken horizontal line; its HLine shape is what gives it the separator role once the
// accessible roles are installed.
QFrame* EtchedLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Password fields show masked characters.
QLineEdit* Edit(QWidget* parent, bool password) {
    auto* edit = new QLineEdit(parent);
    if (password) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

std::string ToText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

}  // namespace

CFormAccess::CFormAccess(CWendraView* view, QWidget* parent)
    : CFormPage(view, parent),
      heading_(Heading(this)),
      headingLine_(EtchedLine(this)),
      companyIdLabel_(new QLabel(this)),
      companyId_(Edit(this, false)),
      userNameLabel_(new QLabel(this)),
      userName_(Edit(this, false)),
      passwordLabel_(new QLabel(this)),
      password_(Edit(this, true)),
      internetHeading_(Heading(this)),
      internetLine_(EtchedLine(this)),
      internetUserLabel_(new QLabel(this)),
      internetUser_(Edit(this, false)),
      internetPasswordLabel_(new QLabel(this)),
      internetPassword_(Edit(this, true)),
      ok_(new QPushButton(this)),
      quit_(new QPushButton(this)),
      forgot_(new QPushButton(this)),
      version_(new QLabel(this)) {
    // The placeholders show until the first UpdateTexts.
    heading_->setText(QStringLiteral("*#*Zugangsdaten"));
    companyIdLabel_->setText(QStringLiteral("*#*Firmenkennung"));
    userNameLabel_->setText(QStringLiteral("*#*Benutzername"));
    passwordLabel_->setText(QStringLiteral("*#*Passwort"));
    internetHeading_->setText(QStringLiteral("*#*Internet Zugangsdaten"));
    internetUserLabel_->setText(QStringLiteral("*#*Benutzername"));
    internetPasswordLabel_->setText(QStringLiteral("*#*Passwort"));
    ok_->setText(QStringLiteral("*#*OK"));
    quit_->setText(QStringLiteral("*#*Programm beenden"));
    forgot_->setText(QStringLiteral("*#*Passwort vergessen"));

    // A screen reader names each field by its caption.
    companyIdLabel_->setBuddy(companyId_);
    userNameLabel_->setBuddy(userName_);
    passwordLabel_->setBuddy(password_);
    internetUserLabel_->setBuddy(internetUser_);
    internetPasswordLabel_->setBuddy(internetPassword_);

    // The version in grey, on the page's own background.
    QPalette palette = version_->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    version_->setPalette(palette);
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Only OK is the default, so Enter on the page presses it, and the other buttons do not become
    // the default when they are focused. The forgot button stays hidden until OnFirstShow learns
    // whether the data offers it.
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    quit_->setAutoDefault(false);
    forgot_->setAutoDefault(false);
    forgot_->setVisible(false);

    // Pushes the version to the right while keeping the corner clear.
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(version_);
    top->addSpacing(kCornerButtonRoom);

    // Column 1 stretches so the edits take the spare width. Headings and lines span both columns,
    // and each field row advances the row index after its edit.
    auto* fields = new QGridLayout;
    fields->setColumnStretch(1, 1);
    fields->setHorizontalSpacing(12);
    int row = 0;
    fields->addWidget(heading_, row++, 0, 1, 2);
    fields->addWidget(headingLine_, row++, 0, 1, 2);
    fields->addWidget(companyIdLabel_, row, 0);
    fields->addWidget(companyId_, row++, 1);
    fields->addWidget(userNameLabel_, row, 0);
    fields->addWidget(userName_, row++, 1);
    fields->addWidget(passwordLabel_, row, 0);
    fields->addWidget(password_, row++, 1);
    // An empty row 16 pixels high separates the access data from the internet section.
    fields->setRowMinimumHeight(row++, 16);
    fields->addWidget(internetHeading_, row++, 0, 1, 2);
    fields->addWidget(internetLine_, row++, 0, 1, 2);
    fields->addWidget(internetUserLabel_, row, 0);
    fields->addWidget(internetUser_, row++, 1);
    fields->addWidget(internetPasswordLabel_, row, 0);
    fields->addWidget(internetPassword_, row++, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(forgot_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(quit_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 6, 24, 18);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Reading order.
    QWidget* order[] = {companyId_,        userName_, password_, internetUser_,
                        internetPassword_, forgot_,   ok_,       quit_};
    // Links each widget to the next, so Tab runs from the company id through the internet fields
    // to the buttons.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(ok_, &QPushButton::clicked, this, &CFormAccess::OnOk);
    connect(quit_, &QPushButton::clicked, this, &CFormAccess::OnQuit);
    connect(forgot_, &QPushButton::clicked, this, &CFormAccess::OnForgotPassword);
    // Enter in any field logs in, as the default button of a dialog would.
    for (QLineEdit* edit : {companyId_, userName_, password_, internetUser_, internetPassword_})
        connect(edit, &QLineEdit::returnPressed, ok_, &QPushButton::click);
}

CFormAccess::~CFormAccess() {
    // The helper thread must not outlive what its call reaches.
    CancelBackgroundCall();
}

void CFormAccess::UpdateTexts() {
    // Both user name captions share one text, as do both password captions.
    SetTextIfChanged(heading_, Text(12427, "*Zugangsdaten"));
    SetTextIfChanged(companyIdLabel_, Text(10104, "*Firmenkennung"));
    SetTextIfChanged(userNameLabel_, Text(5220, "*Benutzername"));
    SetTextIfChanged(passwordLabel_, Text(391, "*Passwort"));
    SetTextIfChanged(internetHeading_, Text(9694, "*Internet Zugangsdaten"));
    SetTextIfChanged(internetUserLabel_, Text(5220, "*Benutzername"));
    SetTextIfChanged(internetPasswordLabel_, Text(391, "*Passwort"));
    SetTextIfChanged(ok_, Text(565, "*OK"));
    SetTextIfChanged(quit_, Text(14535, "*Programm beenden"));
    SetTextIfChanged(forgot_, Text(12659, "*Passwort vergessen"));
}

void CFormAccess::UpdateControls() {
    // Without data the internet section stays hidden; its heading, line, captions and edits are
    // always shown or hidden together.
    bool useInternetAccess = false;
    if (IApplicationDataForView* data = Data()) data->GetUseInternetAccess(useInternetAccess);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{internetHeading_, internetLine_, internetUserLabel_, internetUser_,
                                         internetPasswordLabel_, internetPassword_})
        widget->setVisible(useInternetAccess);
}

bool CFormAccess::OnFirstShow() {
    IApplicationDataForView* data = Data();
    // Without data nothing is filled, and the method still answers true.
    if (data == nullptr) return true;
    passwordForgotten_ = false;
    data->HasPasswordForgotten(passwordForgotten_);
    forgot_->setVisible(passwordForgotten_);

    std::string value;
    if (data->GetFileVersion(value)) SetTextIfChanged(version_, value);
    // A field is set only when its getter reports a value, so a value that is not found leaves the
    // field as it is; value is cleared before each getter.
    const auto fill = [](QLineEdit* edit, bool found, const std::string& text) {
        if (found) SetTextIfChanged(edit, text);
    };
    value.clear();
    fill(companyId_, data->GetCompanyId(value), value);
    value.clear();
    fill(userName_, data->GetUserName(value), value);
    value.clear();
    fill(password_, data->GetPassword(value), value);
    value.clear();
    fill(internetUser_, data->GetInternetUserName(value), value);
    value.clear();
    fill(internetPassword_, data->GetInternetPassword(value), value);

    // The cursor where typing begins: the first empty field.
    for (QLineEdit* edit : {companyId_, userName_, password_}) {
        if (edit->text().isEmpty()) {
            edit->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    ok_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CFormAccess::GetTitle(std::string& title) {
    IApplicationDataForView* data = Data();
    if (data == nullptr) return false;
    title.clear();
    data->GetApplicationName(title);
    std::string environment;
    data->GetEnvironment(environment);
    // The environment is compared with the production value ignoring case. An application "X" in
    // environment "TEST" with beta updates gives the title "X TEST BETA updates".
    if (!environment.empty() && !EqualsNoCase(environment, ConfigKeys::kEnvironmentProduction))
        title += " " + environment;
    bool beta = false;
    if (data->GetBeta(beta) && beta) title += " BETA updates";
    return true;
}

bool CFormAccess::StoreFields() {
    // The page needs its main frame as parent; without one, the error handler is told and nothing
    // is stored.
    if (parentWidget() == nullptr) {
        theErrorHandler->Error(kErrorNoMainFrame);
        return false;
    }
    IApplicationDataForView* data = Data();
    if (data == nullptr) return false;
    // All five fields are written, including the internet fields when they are hidden.
    data->SetCompanyId(ToText(companyId_));
    data->SetUserName(ToText(userName_));
    data->SetPassword(ToText(password_));
    data->SetInternetUserName(ToText(internetUser_));
    data->SetInternetPassword(ToText(internetPassword_));
    return true;
}

void CFormAccess::OnOk() {
    // Clicks while a call runs are ignored, and no call starts when the fields cannot be stored.
    if (IsBusy() || !StoreFields()) return;
    Start(Running::kLogin);
}

void CFormAccess::OnQuit() {
    if (IsBusy()) return;
    // The controller asks the frame to close when it agrees.
    if (IApplicationControlForView* control = Control()) control->QueryExit();
}

void CFormAccess::OnForgotPassword() {
    if (IsBusy() || !StoreFields()) return;
    Start(Running::kForgotPassword);
}

bool CFormAccess::Start(Running what) {
    IApplicationControlForView* control = Control();
    if (control == nullptr) return false;
    // The call object is made once, on first use, and reused for later attempts.
    if (!call_) call_ = std::make_unique<frontend::CBackgroundCall>(*control);
    // The helper only hands the end over to the window thread; the page looks at the result there.
    // Queued to this page: a page that is gone drops it.
    const frontend::CBackgroundCall::Done done = [this](int) {
        // Runs on the helper thread; invoking the method by name requires OnCallReturned to be
        // known to Qt's meta-object system.
        QMetaObject::invokeMethod(this, "OnCallReturned", Qt::QueuedConnection);
    };
    const bool started = what == Running::kLogin ? call_->StartLogin(done) : call_->StartForgotPassword(done);
    // When the call does not start, running_ keeps its value and the page stays idle.
    if (!started) return false;
    running_ = what;
    SetBusy(true);
    return true;
}

void CFormAccess::OnCallReturned() {
    // Nothing to do when the call was cancelled and joined meanwhile.
    if (running_ == Running::kNone || !call_) return;
    const Running finished = running_;
    // A Join that gives no code counts as a server problem.
    const int code = call_->Join().value_or(LoginResult::ServerProblem);
    running_ = Running::kNone;
    SetBusy(false);
    // A successful login asks for the next page, while a failed one shows the error, refreshes the
    // page and focuses the field to correct. A forgotten-password call shows only an error and
    // does nothing on success. Each finished call is then reported with its code.
    if (finished == Running::kLogin) {
        if (code == LoginResult::Ok) {
            emit SwitchPageRequested(false);
        } else {
            if (CWendraView* view = GetView()) view->ShowLoginError(code);
            Refresh();
            FocusAfterLogin(code);
        }
    } else if (code != LoginResult::Ok) {
        if (CWendraView* view = GetView()) view->ShowLoginError(code);
    }
    emit BackgroundCallFinished(code);
}

void CFormAccess::CancelBackgroundCall() {
    if (!call_) return;
    // Cancel asks the call to stop and Join waits for the helper thread. A queued OnCallReturned
    // then finds running_ cleared and returns.
    call_->Cancel();
    call_->Join();
    // The busy state is cleared only if a call was running, so calling this while idle changes
    // nothing on screen.
    if (running_ != Running::kNone) {
        running_ = Running::kNone;
        SetBusy(false);
    }
}

void CFormAccess::SetBusy(bool busy) {
    // While busy, every button is disabled, the edits become read-only and the page shows a busy
    // cursor.
    for (QPushButton* button : {ok_, quit_, forgot_})
        button->setEnabled(!busy);
    for (QLineEdit* edit : {companyId_, userName_, password_, internetUser_, internetPassword_})
        edit->setReadOnly(busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void CFormAccess::FocusAfterLogin(int code) {
    // The field that asks for the next attempt; the window keeps its access page until the user quits.
    switch (frontend::CLoginPolicy::ForResult(code)) {
        case frontend::CLoginPolicy::Next::kAskInternetAccessData:
            internetUser_->setFocus(Qt::OtherFocusReason);
            internetUser_->selectAll();
            break;
        case frontend::CLoginPolicy::Next::kAskAccessData:
            for (QLineEdit* edit : {companyId_, userName_, password_}) {
                if (edit->text().isEmpty()) {
                    edit->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
            password_->setFocus(Qt::OtherFocusReason);
            password_->selectAll();
            break;
        default:
            ok_->setFocus(Qt::OtherFocusReason);
            break;
    }
}

}  // namespace wendra::gui
