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
};

}  // namespace wendra::cli
