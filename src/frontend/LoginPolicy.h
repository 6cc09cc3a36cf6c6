#pragma once

namespace wendra::frontend {

// What a front end does after a login attempt: go on, ask again for the access data, ask for the
// internet access (proxy) data, or stop because typing again does not help. It counts the attempts
// a person gets; asking and showing are the front end's.
class CLoginPolicy {
public:
    enum class Next {
        kGoOn,                   // logged in
        kAskAccessData,          // company id, user name and password: empty or refused
        kAskInternetAccessData,  // the proxy wants access data of its own
        kFailed,                 // the service, the network or the preparation failed, or no attempts left
    };

    // Logins a person gets before the front end gives up.
    static constexpr int kAttempts = 3;
    // No limit: a window stays on its access page until the user quits.
    static constexpr int kUnlimited = 0;

    explicit CLoginPolicy(int attempts = kAttempts) : limit_(attempts) {}

    // Counts one login that returned `code` (LoginResult) and says what comes next.
    Next After(int code);
    // What a login result asks for, without counting.
    static Next ForResult(int code);
    int GetAttempts() const { return attempts_; }

private:
    int limit_;
    int attempts_ = 0;
};

}  // namespace wendra::frontend
