#include "pipeline/Thread.h"

#include <chrono>
#include <system_error>

namespace wendra {

CThread::~CThread() {
    // A derived class has stopped and joined already; this is the last safety net.
    StopAndJoin();
}

bool CThread::Start() {
    if (thread_.joinable()) {
        if (IsAlive()) return false;
        thread_.join();
    }
    // Set before the thread exists, so that a Stop right after Start is never lost. A pause belongs
    // to the thread it was given to: a new thread (after a failure while paused) starts unpaused.
    running_.store(true);
    {
        std::lock_guard lock(mutex_);
        paused_.store(false);
        alive_ = true;
    }
    try {
        thread_ = std::thread([this] { MarkEnded(ThreadProc(this)); });
    } catch (const std::system_error&) {
        running_.store(false);
        std::lock_guard lock(mutex_);
        alive_ = false;
        return false;
    }
    return true;
}

int CThread::ThreadProc(CThread* thread) {
    if (thread == nullptr) return -1;
    const int result = thread->Run();
    thread->OnFinish(result);
    return result;
}

void CThread::MarkEnded(int exitCode) {
    exitCode_.store(exitCode);
    std::lock_guard lock(mutex_);
    alive_ = false;
    changed_.notify_all();
}

void CThread::Stop() {
    std::lock_guard lock(mutex_);
    running_.store(false);
    changed_.notify_all();
}

void CThread::Pause() {
    std::lock_guard lock(mutex_);
    paused_.store(true);
}

void CThread::Resume() {
    std::lock_guard lock(mutex_);
    paused_.store(false);
    changed_.notify_all();
}

bool CThread::WaitWhilePaused() {
    if (paused_.load()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !paused_.load() || !running_.load(); });
    }
    return running_.load();
}

bool CThread::Join(std::uint32_t timeoutMs) {
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !alive_; }))
            return false;
    }
    thread_.join();
    return true;
}

void CThread::StopAndJoin() {
    Stop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CThread::HasThread() const {
    return thread_.joinable();
}

bool CThread::IsAlive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

}  // namespace wendra
