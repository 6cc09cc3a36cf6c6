/*
 * Passes one question at a time between threads under one mutex. Post fills the slot and waits;
 * Serve copies the question out, shows or runs it unlocked, then stores the answer only if the
 * same question still waits, matched by id.
 */
#include "core/WorkerQuestion.h"

namespace wendra {

int CWorkerQuestion::Ask(int type, std::string_view text, const std::function<void()>& wake,
                         const std::function<bool()>& keepWaiting) {
    return Post(type, text, {}, wake, keepWaiting);
}

int CWorkerQuestion::AskStep(std::function<int()> step, const std::function<void()>& wake,
                             const std::function<bool()>& keepWaiting) {
    return Post(0, {}, std::move(step), wake, keepWaiting);
}

int CWorkerQuestion::Post(int type, std::string_view text, std::function<int()> step,
                          const std::function<void()>& wake, const std::function<bool()>& keepWaiting) {
    {
        const std::lock_guard lock(mutex_);
        // A second asker gets 0 at once rather than replacing the waiting question.
        if (waitingId_ != 0) return 0;
        waitingId_ = nextId_++;
        taken_ = false;
        type_ = type;
        text_ = text;
        step_ = std::move(step);
        hasAnswer_ = false;
        answer_ = 0;
    }
    if (wake) wake();
    std::unique_lock lock(mutex_);
    // The stop of the worker has no way to wake this wait: it looks again now and then.
    while (!hasAnswer_) {
        if (keepWaiting && !keepWaiting()) {
            // A front end still showing it finds the question gone and drops the answer.
            waitingId_ = 0;
            step_ = nullptr;
            return 0;
        }
        // Wakes on notify or after kRecheck (50 ms) to run keepWaiting again.
        answered_.wait_for(lock, kRecheck, [this] { return hasAnswer_; });
    }
    waitingId_ = 0;
    step_ = nullptr;
    return answer_;
}

bool CWorkerQuestion::Serve(const std::function<int(int type, const std::string& text)>& show) {
    std::uint64_t id = 0;
    int type = 0;
    std::string text;
    std::function<int()> step;
    {
        const std::lock_guard lock(mutex_);
        // taken_ keeps a nested or repeated Serve from showing the same question twice while it is
        // open.
        if (waitingId_ == 0 || taken_) return false;
        taken_ = true;
        id = waitingId_;
        type = type_;
        text = text_;
        step = step_;
    }
    // Runs without the lock, so a modal box does not block Post's recheck or a withdrawal.
    const int answer = step ? step() : show(type, text);
    {
        const std::lock_guard lock(mutex_);
        // A withdrawn or newer question has another id (or none), so this answer is dropped.
        if (waitingId_ != id || hasAnswer_) return true;
        answer_ = answer;
        hasAnswer_ = true;
    }
    answered_.notify_all();
    return true;
}

bool CWorkerQuestion::HasQuestion() const {
    const std::lock_guard lock(mutex_);
    return waitingId_ != 0 && !taken_;
}

}  // namespace wendra
