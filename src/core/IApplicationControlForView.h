#pragma once

#include "core/LoginResult.h"

namespace wendra {

// What the view, the pages and the main frame may ask of the controller.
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
    // True when the file manager was started.
    virtual bool OpenInstallFolder() = 0;
    virtual void DeleteSupersededFiles() = 0;
    // LoginResult::Ok when the page was shown, otherwise a login result code (LoginResult).
    virtual int ForgotPassword() = 0;
    // A login result code (LoginResult).
    virtual int Login() = 0;
    virtual bool PrepareVariants() = 0;
    virtual bool PrepareSelectedVariants() = 0;
};

}  // namespace wendra
