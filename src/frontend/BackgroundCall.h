#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "util/CancelToken.h"

namespace wendra {
class IApplicationControlForView;
}

namespace wendra::frontend {

// Runs one slow controller call (login, variant preparation, forgot-password page, file manager) on
// a thread of its own, so that the front end's thread stays free to repaint, to serve the view's
// questions (CWendraView::ServeWorkerQuestion shows the call's message boxes) and to offer a
// cancel. The call runs with this object's token as the controller's service cancel: Cancel makes a
// service request return within about a second.
//
// Use from the front end's thread: Start, then wait for `done` (or IsRunning / WaitFor), then Join
// for the result. `done` runs on the helper thread as its last step and must only hand the result
// over to the front end's own thread (a queued call, a wake-up); it must not call the controller nor
// join this object. While a call runs, the front end's thread makes no other controller call.
// The thread is always joined: by Join, by the next Start, or by the destructor (which cancels first).
class CBackgroundCall {
public:
    using Call = std::function<int(IApplicationControlForView& control)>;
    using Done = std::function<void(int result)>;

    explicit CBackgroundCall(IApplicationControlForView& control) : control_(control) {}
    ~CBackgroundCall();
    CBackgroundCall(const CBackgroundCall&) = delete;
    CBackgroundCall& operator=(const CBackgroundCall&) = delete;

    // False while another call runs (nothing started).
    bool Start(Call call, Done done = {});
    // The controller's calls; bool results arrive as 1 (true) and 0 (false).
    bool StartLogin(Done done = {});
    bool StartPrepareVariants(Done done = {});
    bool StartPrepareSelectedVariants(Done done = {});
    bool StartForgotPassword(Done done = {});
    bool StartOpenInstallFolder(Done done = {});

    // Any thread: asks the running call to end.
    void Cancel() { cancel_.Cancel(); }
    bool IsCancelled() const { return cancel_.IsCancelled(); }
    // True while the call has not returned.
    bool IsRunning() const;
    // Waits up to `limit` for the call to return; true when it has.
    bool WaitFor(std::chrono::milliseconds limit) const;
    // Waits for the call and its `done`, joins the thread; the call's result, none when nothing ran.
    std::optional<int> Join();

private:
    void Run(const Call& call, const Done& done);

    IApplicationControlForView& control_;
    CCancelToken cancel_;
    mutable std::mutex mutex_;
    mutable std::condition_variable returned_;
    bool running_ = false;
    std::optional<int> result_;
    std::thread thread_;
};

}  // namespace wendra::frontend
