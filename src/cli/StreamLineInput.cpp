/*
 * Reads lines with std::getline, ignoring hidden, and drops a trailing carriage return so CRLF
 * input gives the same lines.
 */
#include "cli/StreamLineInput.h"

#include <istream>

namespace wendra::cli {

CLineInput::ReadResult CStreamLineInput::ReadLine(std::string& line, bool) {
    line.clear();
    if (!std::getline(in_, line)) return line.empty() ? ReadResult::kEnd : ReadResult::kLine;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ReadResult::kLine;
}

}  // namespace wendra::cli
