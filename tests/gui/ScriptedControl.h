#pragma once

// The controller as the pages see it, scripted: records the calls a page makes and moves the data's
// state as the real controller would, without servers, worker or file manager. A call marked slow
// holds its thread until released, as a service request that takes its time.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/IApplicationControlForView.h"
#include "core/WendraData.h"
#include "core/WorkflowStates.h"

namespace wendra::test {

class ScriptedControl : public IApplicationControlForView {
public:
    explicit ScriptedControl(CWendraData& data) : data_(data) {}

    bool QueryExit() override { return Recorded("QueryExit", false); }
    bool StartDownload() override {
        Record("StartDownload");
        return startResult && data_.SetState(State::Running);
    }
    bool PauseDownload() override {
        Record("PauseDownload");
        return pauseResult && data_.SetState(State::Paused);
    }
    bool Exit() override { return Recorded("Exit", false); }
    bool CheckDiskSpace() override { return Recorded("CheckDiskSpace", true); }
    bool HasDownload() override {
        Record("HasDownload");
        if (!hasDownload) data_.SetState(State::Finished);
        return hasDownload;
    }
    bool OpenInstallFolder() override {
        Record("OpenInstallFolder");
        Hold();
        return true;
    }
    void DeleteSupersededFiles() override { Record("DeleteSupersededFiles"); }
    int ForgotPassword() override { return Recorded("ForgotPassword", 0); }
    int Login() override { return Recorded("Login", 0); }
    bool PrepareVariants() override { return Recorded("PrepareVariants", true); }
    bool PrepareSelectedVariants() override {
        Record("PrepareSelectedVariants");
        {
            const std::lock_guard lock(mutex_);
            prepareThread = std::this_thread::get_id();
        }
        Hold();
        return true;
    }
    void SetServiceCancel(const CCancelToken* cancel) override { cancel_ = cancel; }
    const CCancelToken* GetServiceCancel() const override { return cancel_; }

    // From now on the slow calls wait for Release.
    void HoldSlowCalls() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    std::vector<std::string> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    void ClearCalls() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }
    std::thread::id PrepareThread() const {
        const std::lock_guard lock(mutex_);
        return prepareThread;
    }

    bool startResult = true;
    bool pauseResult = true;
    bool hasDownload = true;

private:
    template <typename Result>
    Result Recorded(const char* call, Result result) {
        Record(call);
        return result;
    }
    void Record(const char* call) {
        const std::lock_guard lock(mutex_);
        calls_.emplace_back(call);
    }
    void Hold() {
        std::unique_lock lock(mutex_);
        // Bounded: a test that forgets to release fails instead of hanging.
        released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
    }

    CWendraData& data_;
    const CCancelToken* cancel_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<std::string> calls_;
    std::thread::id prepareThread;
};

}  // namespace wendra::test
