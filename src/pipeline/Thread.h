#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace wendra {

// A work object with a thread of its own. The thread is started by Start and always joined, never
// detached: the destructor of a derived class must call StopAndJoin before its own members go.
//
// Pause is cooperative: the work calls WaitWhilePaused at each of its progress points and makes no
// progress while paused. Stop clears the running flag and wakes a paused worker, so that the work
// ends at its next progress point.
class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Runs ThreadProc on a new thread, not paused. False while an earlier thread has not ended, or
    // when no thread can be created. An ended thread is joined first.
    bool Start();
    // Asks the work to stop at its next progress point (also when paused).
    void Stop();
    void Pause();
    void Resume();
    // Waits up to timeoutMs for the thread to end; true when no thread is left (it has been joined).
    bool Join(std::uint32_t timeoutMs);
    // Stop, then wait without limit.
    void StopAndJoin();

    bool IsRunning() const { return running_.load(); }
    bool IsPaused() const { return paused_.load(); }
    // A thread has been started and not yet joined (it may have ended already).
    bool HasThread() const;
    // A started thread is still inside ThreadProc.
    bool IsAlive() const;
    // The value Run returned on the last thread, 0 before.
    int GetExitCode() const { return exitCode_.load(); }

    // The thread's entry: -1 without a thread object; otherwise Run, then OnFinish with its result.
    static int ThreadProc(CThread* thread);

protected:
    virtual int Run() { return 0; }
    virtual void OnFinish(int) {}

    // Blocks while paused and still running; the running flag afterwards.
    bool WaitWhilePaused();

    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};

private:
    void MarkEnded(int exitCode);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool alive_ = false;  // guarded by mutex_
    std::atomic<int> exitCode_{0};
};

}  // namespace wendra
