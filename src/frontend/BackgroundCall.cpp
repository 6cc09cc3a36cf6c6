/*
 * Keeps one controller call on a helper thread. A mutex guards running_ and result_, and a
 * condition variable signals when the call returns. Start marks the call running before the thread
 * exists. Run installs the cancel token, calls the controller, restores the previous token,
 * publishes the result, wakes waiters and finally runs done. Join reaps the thread and reads the
 * result.
 */
#include "frontend/BackgroundCall.h"

#include "core/IApplicationControlForView.h"

namespace wendra::frontend {

// Cancels first, so a running call ends soon instead of stalling destruction. Joining is needed
// because the thread's lambda holds this.
CBackgroundCall::~CBackgroundCall() {
    Cancel();
    Join();
}

bool CBackgroundCall::Start(Call call, Done done) {
    if (IsRunning()) return false;
    Join();  // the previous one has returned: only its thread is left
    // A cancel aimed at the previous call must not end the new one.
    cancel_.Reset();
    {
        const std::lock_guard lock(mutex_);
        // Set before the thread starts, so IsRunning is true at once and a second Start fails.
        running_ = true;
        result_.reset();
    }
    thread_ = std::thread([this, call = std::move(call), done = std::move(done)] { Run(call, done); });
    return true;
}

void CBackgroundCall::Run(const Call& call, const Done& done) {
    // Set on this thread, which alone calls the controller meanwhile; the owner's token comes back.
    const CCancelToken* previous = control_.GetServiceCancel();
    control_.SetServiceCancel(&cancel_);
    const int result = call(control_);
    control_.SetServiceCancel(previous);
    {
        const std::lock_guard lock(mutex_);
        running_ = false;
        result_ = result;
    }
    returned_.notify_all();
    // done runs after running_ is false, so IsRunning can report false while done still runs. Only
    // Join waits for done to finish.
    if (done) done(result);
}

bool CBackgroundCall::StartLogin(Done done) {
    return Start([](IApplicationControlForView& control) { return control.Login(); }, std::move(done));
}

bool CBackgroundCall::StartPrepareVariants(Done done) {
    return Start([](IApplicationControlForView& control) { return control.PrepareVariants() ? 1 : 0; },
                 std::move(done));
}

bool CBackgroundCall::StartPrepareSelectedVariants(Done done) {
    return Start(
        [](IApplicationControlForView& control) { return control.PrepareSelectedVariants() ? 1 : 0; },
        std::move(done));
}

bool CBackgroundCall::StartForgotPassword(Done done) {
    return Start([](IApplicationControlForView& control) { return control.ForgotPassword(); },
                 std::move(done));
}

bool CBackgroundCall::StartOpenInstallFolder(Done done) {
    return Start([](IApplicationControlForView& control) { return control.OpenInstallFolder() ? 1 : 0; },
                 std::move(done));
}

bool CBackgroundCall::IsRunning() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

bool CBackgroundCall::WaitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and returns true at once when nothing runs.
    return returned_.wait_for(lock, limit, [this] { return !running_; });
}

std::optional<int> CBackgroundCall::Join() {
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    // The last result survives the join, so repeated calls return it again. It is empty before any
    // call has run.
    return result_;
}

}  // namespace wendra::frontend
