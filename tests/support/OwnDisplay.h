#pragma once

#include <optional>

namespace wendra::test {

// For the test programs that need a real X server: true when they only list their tests.
bool OnlyListsTests(int argc, char** argv);

// Without a display (and unless tests are only listed), runs this very program again under a private
// X server of its own (xvfb-run -a) and returns only when that cannot start: the exit code then.
// Nothing when the program goes on as it is. The test binary starts the server itself, so it runs
// the same from ctest, by hand and in CI.
std::optional<int> RunOnOwnDisplay(int argc, char** argv);

}  // namespace wendra::test
