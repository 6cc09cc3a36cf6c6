/*
 * Turns controller and worker requests into texts and boxes for the attached front end, routing
 * each modal request to the thread that attached it. Texts come from the data object by key, with
 * a built-in fallback when no data is set. A call from another thread is posted to the worker
 * question and waits until the front end's loop calls ServeWorkerQuestion, which re-enters
 * MessageBox or runs the posted step on that thread.
 */
#include "core/WendraView.h"

#include <thread>

#include "base/NotificationHandler.h"
#include "core/IApplicationControlForView.h"
#include "core/IApplicationDataForView.h"
#include "core/LoginResult.h"
#include "core/WorkflowStates.h"
#include "util/CancelToken.h"

namespace wendra {
namespace {

struct StepName {
    int step;
    std::uint32_t key;
    std::string_view fallback;
};

// Searched linearly; a step missing here, such as Step::Faulted, gets no name.
constexpr StepName kStepNames[] = {
    {Step::SelectFolder, 6623, "*Ordner wählen"}, {Step::Download, 12667, "*Download"},
    {Step::Decrypt, 14814, "*Entschlüsseln"},     {Step::Verify, 14536, "*Prüfen"},
    {Step::Unpack, 13345, "*Entpacken"},          {Step::Done, 14540, "*Fertig"},
};

struct LoginMessage {
    std::uint32_t key;
    std::string_view fallback;
    int icon;
};

// Proxy, server and reachability problems get an exclamation icon; refused or missing access data
// share one text with an error icon; any other code gets the server text with an error icon.
LoginMessage GetLoginMessage(int code) {
    constexpr std::string_view kServer = "*problem with server";
    constexpr std::string_view kAccessData = "*Bitte prüfen Sie Ihre Zugangsdaten!";
    switch (code) {
        case LoginResult::ProxyAuthentication:
            return {14530, "*internet access data required", MessageBoxType::IconExclamation};
        case LoginResult::ServerProblem:
            return {14542, kServer, MessageBoxType::IconExclamation};
        case LoginResult::Unreachable:
            return {14541, "*problem with internet access", MessageBoxType::IconExclamation};
        case LoginResult::Refused:
        case LoginResult::MissingAccessData:
            return {14531, kAccessData, MessageBoxType::IconError};
        default:
            return {14542, kServer, MessageBoxType::IconError};
    }
}

}  // namespace

// Returns false when no front end is attached, because PostUpdate checks for one.
bool CWendraView::CEventUpdate::Fire(int code) {
    return view_->PostUpdate(code);
}

CWendraView::CWendraView() = default;

CWendraView::~CWendraView() = default;

void CWendraView::SetFrontEnd(IViewFrontEnd* frontEnd) {
    const std::lock_guard lock(frontEndMutex_);
    frontEnd_ = frontEnd;
    // Only a non-null attach records the thread; after a detach the old id stays, but
    // CurrentFrontEnd is null, so the callers return before comparing it.
    if (frontEnd != nullptr) frontEndThread_ = std::this_thread::get_id();
}

bool CWendraView::OnFrontEndThread() const {
    const std::lock_guard lock(frontEndMutex_);
    return std::this_thread::get_id() == frontEndThread_;
}

int CWendraView::AskFrontEndThread(int type, std::string_view text, std::function<int()> step) {
    // A cancelled service request must not wait for a box nobody has answered yet.
    const CCancelToken* cancel = control_ != nullptr ? control_->GetServiceCancel() : nullptr;
    // Checked again at each recheck of the wait, which ends once the front end is detached or the
    // service cancel is set.
    const auto keepWaiting = [this, cancel] {
        return CurrentFrontEnd() != nullptr && (cancel == nullptr || !cancel->IsCancelled());
    };
    const auto wake = [this] { PostUpdate(0); };
    // A given step replaces the box, and type and text are then unused.
    if (step) return workerQuestion_.AskStep(std::move(step), wake, keepWaiting);
    return workerQuestion_.Ask(type, text, wake, keepWaiting);
}

IViewFrontEnd* CWendraView::CurrentFrontEnd() const {
    const std::lock_guard lock(frontEndMutex_);
    return frontEnd_;
}

bool CWendraView::PostUpdate(int code) {
    // Held across the call so that a front end going away waits for a worker's Fire in progress.
    const std::lock_guard lock(frontEndMutex_);
    return frontEnd_ != nullptr && frontEnd_->PostUpdate(code);
}

std::string CWendraView::GetText(std::uint32_t key, std::string_view fallback) {
    std::string text;
    if (data_ != nullptr)
        data_->GetText(key, text, fallback);
    else
        text = fallback;
    return text;
}

std::string CWendraView::GetCaption() {
    std::string caption;
    if (data_ == nullptr) return caption;
    // An empty application name counts as missing, so the product name is asked for then too.
    if (!data_->GetApplicationName(caption) || caption.empty()) data_->GetFileProductName(caption);
    return caption;
}

int CWendraView::MessageBox(int type, std::string_view text) {
    // The front end is attached and detached on its own thread: no lock needed across a modal box,
    // which must not hold up the worker's Fire.
    IViewFrontEnd* frontEnd = CurrentFrontEnd();
    if (frontEnd == nullptr) return MessageBoxAnswer::None;
    // From another thread, the box is queued and this call blocks until the front end's thread
    // serves it, or returns 0 when the wait gives up.
    if (!OnFrontEndThread()) return AskFrontEndThread(type, text, {});
    return frontEnd->ShowMessageBox(type, std::string(text), GetCaption());
}

int CWendraView::MessageBoxFromWorker(int type, std::string_view text,
                                      const std::function<bool()>& keepWaiting) {
    // Here the caller supplies keepWaiting, so the service cancel is not consulted.
    if (CurrentFrontEnd() == nullptr) return MessageBoxAnswer::None;
    return workerQuestion_.Ask(
        type, text, [this] { PostUpdate(0); }, keepWaiting);
}

bool CWendraView::ServeWorkerQuestion() {
    // MessageBox now runs on the front end's thread, so it shows the box directly instead of
    // queueing it again.
    return workerQuestion_.Serve(
        [this](int type, const std::string& text) { return MessageBox(type, text); });
}

bool CWendraView::ShowHtmlDialog(std::string_view text, std::string_view postData) {
    IViewFrontEnd* frontEnd = CurrentFrontEnd();
    if (frontEnd == nullptr) return false;
    // The whole call is rerun as a step on the front end's thread; its result comes back as 1 or
    // 0, and a wait that gave up (0) reads as false.
    if (!OnFrontEndThread()) {
        // Owned copies: the step may still run after this thread stopped waiting for it.
        return AskFrontEndThread(0, {}, [this, text = std::string(text), postData = std::string(postData)] {
                   return ShowHtmlDialog(text, postData) ? 1 : 0;
               }) == 1;
    }
    CHtmlDialogRequest request;
    if (data_ != nullptr) data_->GetPasswordForgottenUrl(request.url);
    request.text = text;
    request.postData = postData;
    request.postMode = CHtmlDialogRequest::kPostForm;
    request.background = GetBackgroundColour();
    request.backCaption = GetText(908, "*Zurück");
    request.title = GetText(12659, "*Passwort vergessen");
    return frontEnd->ShowHtmlDialog(request);
}

bool CWendraView::CloseApplication() {
    IViewFrontEnd* frontEnd = CurrentFrontEnd();
    return frontEnd != nullptr && frontEnd->CloseApplication();
}

IEvent* CWendraView::GetUpdateEvent() {
    const std::lock_guard lock(eventMutex_);
    // Created on the first request under its own mutex, so every caller gets the same event, which
    // the view owns.
    if (!updateEvent_) updateEvent_ = std::make_unique<CEventUpdate>(this);
    return updateEvent_.get();
}

bool CWendraView::GetStepName(int step, std::string& text) {
    for (const StepName& name : kStepNames) {
        if (name.step == step) {
            text = GetText(name.key, name.fallback);
            return true;
        }
    }
    text.clear();
    return false;
}

bool CWendraView::ShowLoginError(int code) {
    const LoginMessage chosen = GetLoginMessage(code);
    std::string message = GetText(chosen.key, chosen.fallback);
    // A non-zero last error is appended in brackets and printed as unsigned, so -1 becomes
    // [4294967295].
    const int lastError = data_ != nullptr ? data_->GetLastErrorCode() : 0;
    if (lastError != 0) message += " [" + std::to_string(static_cast<std::uint32_t>(lastError)) + "]";
    // Logged as a warning and also shown in an OK box with the chosen icon; the box's answer is
    // ignored.
    theNotificationHandler.Notify(message, LogLevel::Warning);
    MessageBox(MessageBoxType::Ok | chosen.icon, message);
    return true;
}

}  // namespace wendra
