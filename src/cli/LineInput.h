#pragma once

#include <string>

namespace wendra::cli {

// Where the console reads its answers and access data from, one line at a time.
class CLineInput {
public:
    enum class ReadResult {
        kLine,         // a line (without its line end) is in `line`
        kEnd,          // the input has ended
        kInterrupted,  // a signal arrived while waiting
    };

    virtual ~CLineInput() = default;

    // `hidden`: the typed text is not echoed (only possible on a terminal).
    virtual ReadResult ReadLine(std::string& line, bool hidden) = 0;
    // True when a person types the input (a terminal).
    virtual bool IsTerminal() const = 0;
    // Forgets the interrupts so far. Called as a question appears: an interrupt from before it (the
    // one that brought the question up) must not answer it, one after it must, even when it comes
    // before the read has begun.
    virtual void DropInterrupts() {}

    // Single keys while the worker runs (a terminal only): on, every key is taken as it is typed,
    // without echo, until it is switched off again; a line read in between is edited as usual.
    virtual void SetKeyMode(bool) {}
    // The next key typed in key mode, without waiting; -1 when none is there.
    virtual int PollKey() { return -1; }
};

}  // namespace wendra::cli
