#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/ErrorCodes.h"
#include "base/ErrorHandler.h"

namespace wendra {

class IApplicationDataForControl;
class IApplicationViewForControl;

// The program's error handler: every report becomes one line at ERROR; only a configuration that
// cannot be loaded (1001) is shown to the user, and that report answers 2 so start-up stops.
class CWendraErrorHandler : public CErrorHandler {
public:
    static constexpr int kDataProviderFailed = ErrorCode::kConfigurationFailed;
    static constexpr int kSystemTooOld = ErrorCode::kSystemTooOld;
    static constexpr int kNotEnoughSpace = ErrorCode::kNotEnoughSpace;
    static constexpr int kFolderMissing = ErrorCode::kNoDownloadFolder;

    // Neither is owned; the data looks up texts, the view shows the message box.
    explicit CWendraErrorHandler(IApplicationDataForControl* data = nullptr,
                                 IApplicationViewForControl* view = nullptr);
    ~CWendraErrorHandler() override;

    // Hears every report (on the reporting thread) just before its line is notified, so that a
    // front end can put the line into words: the code, the detail and the line itself.
    using ReportListener =
        std::function<void(int code, std::optional<std::string_view> detail, const std::string& message)>;
    void SetReportListener(ReportListener listener);

    void SetData(IApplicationDataForControl* data) { data_.store(data); }
    void SetView(IApplicationViewForControl* view) { view_.store(view); }

    // "%s (%u)" or "%s (%u) [\"%s\"]" with the code's text (else the caption), the code and the
    // detail; a text that carries "%s" takes the detail in its place instead.
    int ErrorText(int code, std::optional<std::string_view> detail) override;

    // The message text of the code; false (text empty) when it has none.
    virtual bool GetMessageText(int code, std::string& text);
    // Shows the message of code 1001 with the error icon and answers 2; other codes answer 0.
    virtual int ShowMessage(int code, const std::string& message);

    // The logged message as ErrorText builds it from a text, the code and the detail.
    static std::string FormatMessage(std::string_view text, int code, std::optional<std::string_view> detail);

private:
    std::atomic<IApplicationDataForControl*> data_;
    std::atomic<IApplicationViewForControl*> view_;
    std::mutex listenerMutex_;
    ReportListener listener_;
};

}  // namespace wendra
