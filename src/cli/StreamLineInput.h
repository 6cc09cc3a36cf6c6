#pragma once

#include <iosfwd>

#include "cli/LineInput.h"

namespace wendra::cli {

// Lines from a standard stream; `terminal` says whether it counts as typed by a person.
class CStreamLineInput : public CLineInput {
public:
    CStreamLineInput(std::istream& in, bool terminal) : in_(in), terminal_(terminal) {}

    ReadResult ReadLine(std::string& line, bool hidden) override;
    bool IsTerminal() const override { return terminal_; }

private:
    std::istream& in_;
    bool terminal_;
};

}  // namespace wendra::cli
