#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace wendra {

// Hands a message box (or another modal step) from the worker's thread, or from a helper thread
// running a service request, to the front end's thread, which alone may show one (it owns the
// terminal or the windows): the asking thread posts the question and waits, the front end's loop
// shows it at its next turn and hands the answer back. One question at a time.
class CWorkerQuestion {
public:
    // How often a waiting worker looks whether it is still wanted.
    static constexpr std::chrono::milliseconds kRecheck{50};

    // Worker's thread: posts the question, calls `wake` so that the front end comes round, and waits
    // for the answer. 0 (no answer) when `keepWaiting` turns false first, or when another question
    // is waiting already.
    int Ask(int type, std::string_view text, const std::function<void()>& wake,
            const std::function<bool()>& keepWaiting);
    // The same for any modal step: `step` runs on the front end's thread, its result is the answer.
    int AskStep(std::function<int()> step, const std::function<void()>& wake,
                const std::function<bool()>& keepWaiting);

    // Front end's thread: shows a waiting question with `show` (or runs its step) and hands its
    // answer over. False when no question waits.
    bool Serve(const std::function<int(int type, const std::string& text)>& show);

    bool HasQuestion() const;

private:
    int Post(int type, std::string_view text, std::function<int()> step, const std::function<void()>& wake,
             const std::function<bool()>& keepWaiting);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::uint64_t nextId_ = 1;
    std::uint64_t waitingId_ = 0;  // 0: none
    bool taken_ = false;           // the front end is showing it
    int type_ = 0;
    std::string text_;
    std::function<int()> step_;  // set: run instead of showing type_ and text_
    bool hasAnswer_ = false;
    int answer_ = 0;
};

}  // namespace wendra
