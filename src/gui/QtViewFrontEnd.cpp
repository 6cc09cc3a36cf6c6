#include "gui/QtViewFrontEnd.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

#include "base/NotificationHandler.h"
#include "core/IApplicationViewForControl.h"
#include "core/WendraView.h"
#include "frontend/HtmlFormPage.h"

namespace wendra::gui {
namespace {

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

// The buttons of a box type, in the order the type names them.
std::vector<ButtonAnswer> ButtonsOf(int type) {
    using B = QMessageBox;
    switch (type & MessageBoxType::ButtonMask) {
        case MessageBoxType::OkCancel:
            return {{B::Ok, MessageBoxAnswer::Ok}, {B::Cancel, MessageBoxAnswer::Cancel}};
        case MessageBoxType::AbortRetryIgnore:
            return {{B::Abort, MessageBoxAnswer::Abort},
                    {B::Retry, MessageBoxAnswer::Retry},
                    {B::Ignore, MessageBoxAnswer::Ignore}};
        case MessageBoxType::YesNoCancel:
            return {{B::Yes, MessageBoxAnswer::Yes},
                    {B::No, MessageBoxAnswer::No},
                    {B::Cancel, MessageBoxAnswer::Cancel}};
        case MessageBoxType::YesNo:
            return {{B::Yes, MessageBoxAnswer::Yes}, {B::No, MessageBoxAnswer::No}};
        case MessageBoxType::RetryCancel:
            return {{B::Retry, MessageBoxAnswer::Retry}, {B::Cancel, MessageBoxAnswer::Cancel}};
        default:
            return {{B::Ok, MessageBoxAnswer::Ok}};
    }
}

QMessageBox::Icon IconOf(int type) {
    switch (type & MessageBoxType::IconMask) {
        case MessageBoxType::IconError:
            return QMessageBox::Critical;
        case MessageBoxType::IconQuestion:
            return QMessageBox::Question;
        case MessageBoxType::IconExclamation:
            return QMessageBox::Warning;
        case MessageBoxType::IconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

std::filesystem::path TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

}  // namespace

CQtViewFrontEnd::CQtViewFrontEnd(CWendraView& view, QObject* parent)
    : QObject(parent), view_(view), pageFolder_(TemporaryFolder()) {}

std::string CQtViewFrontEnd::WithFailureWords(const std::string& text) {
    std::string shown = text;
    std::string added;
    for (const frontend::CFailureReports::Report& report : failureReports_.TakeForBox(text)) {
        const frontend::CErrorContext context =
            errorContext_ ? errorContext_(report.code) : frontend::CErrorContext();
        const std::string words =
            frontend::CErrorWords::Describe(report.code, report.detail, context, report.line);
        // A box that shows the report's own line shows the words instead.
        if (text == report.line)
            shown = words;
        else if (words != text)
            added += "\n\n" + words;
    }
    return shown + added;
}

int CQtViewFrontEnd::ShowMessageBox(int type, const std::string& text, const std::string& caption) {
    const std::vector<ButtonAnswer> buttons = ButtonsOf(type);
    const int icon = type & MessageBoxType::IconMask;
    const bool warns = icon == MessageBoxType::IconError || icon == MessageBoxType::IconExclamation;
    // Every box takes the reports made before it; only a warning or an error shows them.
    const std::string withWords = WithFailureWords(text);
    QMessageBox box(IconOf(type), QString::fromStdString(caption),
                    QString::fromStdString(warns ? withWords : text), QMessageBox::NoButton, mainWindow_);
    box.setWindowModality(Qt::ApplicationModal);
    for (const ButtonAnswer& entry : buttons)
        box.addButton(entry.button);
    const std::size_t defaultIndex =
        static_cast<std::size_t>((type & MessageBoxType::DefaultButtonMask) >> 8);
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].button);
    // Escape (and the title bar's close) answers the refusing button; a single button refuses too.
    if (buttons.size() == 1) box.setEscapeButton(buttons[0].button);
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonAnswer& entry : buttons) {
        if (entry.button == pressed) return entry.answer;
    }
    return buttons.size() == 1 ? buttons[0].answer : MessageBoxAnswer::Cancel;
}

bool CQtViewFrontEnd::ShowHtmlDialog(const CHtmlDialogRequest& request) {
    if (!frontend::CHtmlFormPage::IsWebAddress(request.url)) {
        // The address comes from the server; neither browser is given another scheme.
        ShowMessageBox(MessageBoxType::Ok | MessageBoxType::IconError,
                       "the page's address is neither http nor https; it is not opened", request.title);
        return false;
    }
    std::string why;
    if (htmlView_.Show(request, mainWindow_, why) == CHtmlViewLoader::Outcome::Closed) return true;
    theNotificationHandler.Notify("embedded browser not available: " + why, LogLevel::Warning);
    return ShowInDesktopBrowser(request, why);
}

bool CQtViewFrontEnd::ShowInDesktopBrowser(const CHtmlDialogRequest& request, const std::string& why) {
    std::filesystem::path page;
    std::string error;
    if (!frontend::CHtmlFormPage::Write(request, pageFolder_, page, error)) {
        ShowMessageBox(MessageBoxType::Ok | MessageBoxType::IconError, error, request.title);
        return false;
    }
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
    const bool removedLater = frontend::CHtmlFormPage::RemoveLater(page, kPageLifetime);
    std::string message = "The page opens in your desktop's browser: " + why + ".";
    // Without a browser the user needs the address; it stays until the box is closed.
    if (!opened || !removedLater) message += "\nfile://" + page.string();
    ShowMessageBox(
        MessageBoxType::Ok | (opened ? MessageBoxType::IconInformation : MessageBoxType::IconExclamation),
        message, request.title);
    if (!removedLater) {
        // Nothing will remove it later: the browser has had its chance by the time the box closes.
        std::error_code ignored;
        std::filesystem::remove(page, ignored);
    }
    return true;
}

bool CQtViewFrontEnd::PostUpdate(int) {
    // One queued call at a time; later reports ride on it.
    if (updatePending_.exchange(true)) return true;
    // By name: the queued call is then built and read inside Qt alone, whose event queue hands it
    // from this thread to the window thread.
    return QMetaObject::invokeMethod(this, "OnUpdate", Qt::QueuedConnection);
}

void CQtViewFrontEnd::OnUpdate() {
    // Cleared before the refresh reads anything: a report that arrives meanwhile queues the next.
    updatePending_.store(false);
    view_.ServeWorkerQuestion();
    emit UpdateRequested();
}

bool CQtViewFrontEnd::CloseApplication() {
    if (mainWindow_.isNull()) return false;
    // Queued: the caller (the controller's exit question) returns before the window goes.
    return QMetaObject::invokeMethod(mainWindow_.data(), &QWidget::close, Qt::QueuedConnection);
}

}  // namespace wendra::gui
