#pragma once

#include <string>
#include <string_view>

namespace wendra::frontend {

// The command line the embedded browser's engine starts with (QTWEBENGINE_CHROMIUM_FLAGS). The
// engine reads it once, when its first object is made, so it is settled before that.
class CWebEngineFlags {
public:
    struct Start {
        std::string flags;        // the whole value to put into the variable
        bool sandboxOff = false;  // this program turned the sandbox off (say so in the log)
    };

    // `userFlags`: the variable as the user left it (kept in force: it comes last, and the engine
    // takes the last of repeated switches). As root the engine refuses its sandbox and would not
    // start: it is turned off then, and only then. The GPU is left alone when the user's flags speak
    // of it; otherwise the engine renders in software, which works on every display.
    static Start Compose(std::string_view userFlags, bool effectiveRoot);

    // Whether the words of `flags` (separated by blanks) hold `flag` itself or `flag`=value.
    static bool HasFlag(std::string_view flags, std::string_view flag);
};

}  // namespace wendra::frontend
