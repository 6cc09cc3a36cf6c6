#pragma once

#include "core/LoginResult.h"

namespace wendra {

class CCancelToken;

// What the view, the pages and the main frame may ask of the controller.
//
// Threads: every call is made on the front end's thread, with one exception. Login,
// PrepareVariants, PrepareSelectedVariants, ForgotPassword and OpenInstallFolder may block for a
// long time (service requests: up to 30 s to connect, 60 s stalled, 300 s in all; the file
// manager: up to 10 s), so a window runs them on a helper thread (CBackgroundCall in src/frontend),
// with a token set through SetServiceCancel on that thread. While such a call runs, the front end's
// thread makes no other call to the controller: it only repaints, serves the view's questions
// (CWendraView::ServeWorkerQuestion, which shows the call's message boxes and dialogs) and may
// cancel the token. The call is finished, and the helper joined, before the next call is made.
class IApplicationControlForView {
public:
    virtual ~IApplicationControlForView() = default;

    // True when the program may close (and has been asked to).
    virtual bool QueryExit() = 0;
    // True when the worker runs.
    virtual bool StartDownload() = 0;
    // The result of setting the Paused state.
    virtual bool PauseDownload() = 0;
    // Always false; asks QueryExit.
    virtual bool Exit() = 0;
    // True when the download may go to the chosen folder.
    virtual bool CheckDiskSpace() = 0;
    // True when the current variant offers a download.
    virtual bool HasDownload() = 0;
    // True when the file manager was started. May run on a helper thread.
    virtual bool OpenInstallFolder() = 0;
    virtual void DeleteSupersededFiles() = 0;
    // LoginResult::Ok when the page was shown, otherwise a login result code (LoginResult).
    // May run on a helper thread.
    virtual int ForgotPassword() = 0;
    // A login result code (LoginResult). May run on a helper thread.
    virtual int Login() = 0;
    // May run on a helper thread.
    virtual bool PrepareVariants() = 0;
    // May run on a helper thread.
    virtual bool PrepareSelectedVariants() = 0;

    // The token another thread may set to end the running service request within about a second
    // (it then fails as a transport failure); null: requests cannot be cancelled. Not owned. Set
    // and read on the thread that makes the service calls.
    virtual void SetServiceCancel(const CCancelToken* cancel) = 0;
    virtual const CCancelToken* GetServiceCancel() const = 0;
};

}  // namespace wendra
