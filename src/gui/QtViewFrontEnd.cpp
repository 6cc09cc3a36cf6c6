#include "gui/QtViewFrontEnd.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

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

int CQtViewFrontEnd::ShowMessageBox(int type, const std::string& text, const std::string& caption) {
    const std::vector<ButtonAnswer> buttons = ButtonsOf(type);
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, mainWindow_);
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
    std::filesystem::path page;
    std::string error;
    const int icon = MessageBoxType::Ok | MessageBoxType::IconError;
    if (!frontend::CHtmlFormPage::Write(request, pageFolder_, page, error)) {
        ShowMessageBox(icon, error, request.title);
        return false;
    }
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
    if (!frontend::CHtmlFormPage::RemoveLater(page, kPageLifetime)) {
        // Nothing will remove it later: the browser has had its chance by the time the box closes.
        ShowMessageBox(MessageBoxType::Ok | MessageBoxType::IconInformation, "file://" + page.string(),
                       request.title);
        std::error_code ignored;
        std::filesystem::remove(page, ignored);
    } else if (!opened) {
        ShowMessageBox(MessageBoxType::Ok | MessageBoxType::IconExclamation, "file://" + page.string(),
                       request.title);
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
