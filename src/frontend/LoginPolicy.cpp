/*
 * Maps login result codes to the front end's next action, while counting attempts against an
 * optional limit.
 */
#include "frontend/LoginPolicy.h"

#include "core/LoginResult.h"

namespace wendra::frontend {

// Any code not listed here, including unknown ones, ends as kFailed.
CLoginPolicy::Next CLoginPolicy::ForResult(int code) {
    switch (code) {
        case LoginResult::Ok:
            return Next::kGoOn;
        case LoginResult::MissingAccessData:
        case LoginResult::Refused:
            return Next::kAskAccessData;
        case LoginResult::ProxyAuthentication:
            return Next::kAskInternetAccessData;
        default:
            return Next::kFailed;
    }
}

// Every call counts, successes included. The limit can only turn an "ask again" into kFailed: with
// the default of 3, a third refusal returns kFailed, while kUnlimited (0) never stops asking.
CLoginPolicy::Next CLoginPolicy::After(int code) {
    ++attempts_;
    const Next next = ForResult(code);
    if (next == Next::kGoOn || next == Next::kFailed) return next;
    if (limit_ != kUnlimited && attempts_ >= limit_) return Next::kFailed;
    return next;
}

}  // namespace wendra::frontend
