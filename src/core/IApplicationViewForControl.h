#pragma once

#include <functional>
#include <string_view>

namespace wendra {

class IEvent;

// Type flags of a message box: buttons in the low nibble, icon in the next, default button in
// the third. The values are the ones the callers have always passed.
namespace MessageBoxType {
inline constexpr int Ok = 0x0;
inline constexpr int OkCancel = 0x1;
inline constexpr int AbortRetryIgnore = 0x2;
inline constexpr int YesNoCancel = 0x3;
inline constexpr int YesNo = 0x4;
inline constexpr int RetryCancel = 0x5;
inline constexpr int ButtonMask = 0xF;
inline constexpr int IconError = 0x10;
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconExclamation = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int IconMask = 0xF0;
inline constexpr int DefaultButton2 = 0x100;
inline constexpr int DefaultButton3 = 0x200;
inline constexpr int DefaultButtonMask = 0xF00;
}  // namespace MessageBoxType

// The id of the button a message box was closed with; 0 when no box could be shown.
namespace MessageBoxAnswer {
inline constexpr int None = 0;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MessageBoxAnswer

// How the controller and the worker reach the user without knowing any window.
class IApplicationViewForControl {
public:
    virtual ~IApplicationViewForControl() = default;

    // A modal message box; answers the pressed button (MessageBoxAnswer).
    virtual int MessageBox(int type, std::string_view text) = 0;
    // The same from the worker's thread: the box is shown by the front end's thread at its next
    // turn while the caller waits. MessageBoxAnswer::None when no front end is there or
    // `keepWaiting` turns false first.
    virtual int MessageBoxFromWorker(int type, std::string_view text,
                                     const std::function<bool()>& keepWaiting) = 0;
    // Opens the forgot-password page with the given body posted as a form; true after it closed.
    virtual bool ShowHtmlDialog(std::string_view text, std::string_view postData) = 0;
    // Asks the front end to close the program; false when nothing could be asked.
    virtual bool CloseApplication() = 0;
    // The event the worker fires after each progress report; created on the first call.
    virtual IEvent* GetUpdateEvent() = 0;
};

}  // namespace wendra
