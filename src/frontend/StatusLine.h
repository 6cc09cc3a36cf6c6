#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/ProgressStatus.h"

namespace wendra::frontend {

// The console's live status line in a given number of columns: the parts of CProgressValues in
// their order, and a note at the end (a key's hint). Parts that do not fit go in this order: the
// note, the total, the speed, the size, the variant (first shortened in its middle), the time;
// then the step's name is shortened. The percent stays longest. An important note (a state such as
// "paused") goes only after the time. Widths are display columns.
class CStatusLine {
public:
    static std::string Fit(const CProgressValues& values, std::size_t columns, std::string_view note = {},
                           bool importantNote = false);
};

}  // namespace wendra::frontend
