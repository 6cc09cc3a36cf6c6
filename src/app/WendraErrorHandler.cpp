/*
 * Turns each report into one line from the code's text (fixed, looked up in the data, or else the
 * caption), the code and the detail. The code is recorded and the line goes to the listener, then
 * to the notifications at ERROR; ShowMessage picks the answer. Data and view are atomic, so one
 * thread can set them while another reports.
 */
#include "app/WendraErrorHandler.h"

#include "base/NotificationHandler.h"
#include "core/IApplicationDataForControl.h"
#include "core/IApplicationViewForControl.h"
#include "util/SafeFormat.h"

namespace wendra {

CWendraErrorHandler::CWendraErrorHandler(IApplicationDataForControl* data, IApplicationViewForControl* view)
    : data_(data), view_(view) {}

CWendraErrorHandler::~CWendraErrorHandler() = default;

std::string CWendraErrorHandler::FormatMessage(std::string_view text, int code,
                                               std::optional<std::string_view> detail) {
    // The cast prints a negative code as its unsigned value, the same form GetLastErrorCode gives;
    // -1 prints as 4294967295.
    const std::string number = std::to_string(static_cast<std::uint32_t>(code));
    std::string message;
    if (text.find("%s") != std::string_view::npos) {
        // Translated texts come from outside: only the conversions they are meant to carry are
        // substituted, anything else stays literal.
        message = detail ? SafeFormat(text, *detail) : std::string(text);
        message += " (" + number + ")";
    } else {
        // Example: text "failed", code 3012 and detail "/home" give failed (3012) ["/home"].
        message = std::string(text) + " (" + number + ")";
        if (detail) message += " [\"" + std::string(*detail) + "\"]";
    }
    return message;
}

int CWendraErrorHandler::ErrorText(int code, std::optional<std::string_view> detail) {
    std::string text;
    if (!GetMessageText(code, text)) text = GetCaption();
    const std::string message = FormatMessage(text, code, detail);
    SetLastErrorCode(code);
    {
        // The listener runs under the lock, so SetReportListener cannot replace it during the
        // call. A listener that calls SetReportListener itself would block on this non-recursive
        // mutex.
        const std::lock_guard lock(listenerMutex_);
        if (listener_) listener_(code, detail, message);
    }
    theNotificationHandler.Notify(message, LogLevel::Error);
    return ShowMessage(code, message);
}

void CWendraErrorHandler::SetReportListener(ReportListener listener) {
    const std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

bool CWendraErrorHandler::GetMessageText(int code, std::string& text) {
    text.clear();
    std::uint32_t key = 0;
    switch (code) {
        case kDataProviderFailed:
            text = "initialization of the data provider failed";
            return true;
        case kSystemTooOld:
            text = "windows version too low";
            return true;
        case kNotEnoughSpace:
            key = 14533;
            break;
        case kFolderMissing:
            key = 14546;
            break;
        default:
            return false;
    }
    // Keyed texts need the data. Before SetData, or after SetData(nullptr), these codes have no
    // text and ErrorText falls back to the caption.
    IApplicationDataForControl* data = data_.load();
    return data != nullptr && data->GetText(key, text, {});
}

int CWendraErrorHandler::ShowMessage(int code, const std::string& message) {
    // Code 1001 answers 2 even when no view is set, so start-up stops whether or not the box could
    // be shown.
    if (code != kDataProviderFailed) return 0;
    if (IApplicationViewForControl* view = view_.load())
        view->MessageBox(MessageBoxType::Ok | MessageBoxType::IconError, message);
    return 2;
}

}  // namespace wendra
