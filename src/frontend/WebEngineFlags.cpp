/*
 * Builds the engine's start flags from the switches this program needs, followed by the user's own
 * flags, and reads the user's words first so that nothing already there is added again.
 */
#include "frontend/WebEngineFlags.h"

namespace wendra::frontend {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Calls `visit` with each blank-separated word until it answers true.
template <class Visit>
bool AnyWord(std::string_view text, Visit visit) {
    // Words are split on space, tab, line feed and carriage return; text that is empty or holds
    // only blanks visits nothing and gives false.
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        if (end > at && visit(text.substr(at, end - at))) return true;
        at = end;
    }
    return false;
}

bool MentionsGpu(std::string_view flags) {
    return AnyWord(flags, [](std::string_view word) {
        // Any word with "gpu" anywhere in it counts, such as "--ignore-gpu-blocklist", as do the
        // GL and ANGLE choosers.
        return word.find("gpu") != std::string_view::npos || word.starts_with("--use-gl") ||
               word.starts_with("--use-angle");
    });
}

}  // namespace

bool CWebEngineFlags::HasFlag(std::string_view flags, std::string_view flag) {
    return AnyWord(flags, [flag](std::string_view word) {
        // "--no-sandbox" and "--no-sandbox=1" match; "--no-sandboxing" does not.
        return word == flag ||
               (word.starts_with(flag) && word.size() > flag.size() && word[flag.size()] == '=');
    });
}

CWebEngineFlags::Start CWebEngineFlags::Compose(std::string_view userFlags, bool effectiveRoot) {
    Start start;
    std::string ours;
    if (effectiveRoot && !HasFlag(userFlags, "--no-sandbox")) {
        ours += "--no-sandbox";
        start.sandboxOff = true;
    }
    if (!MentionsGpu(userFlags)) {
        if (!ours.empty()) ours += ' ';
        ours += "--disable-gpu";
    }
    // As root with user flags "--foo", the result is "--no-sandbox --disable-gpu --foo" and
    // sandboxOff is true.
    start.flags = ours;
    if (!userFlags.empty()) {
        if (!start.flags.empty()) start.flags += ' ';
        start.flags += userFlags;
    }
    return start;
}

}  // namespace wendra::frontend
