#pragma once

namespace wendra {

// What the login and the forgot-password request return (IApplicationControlForView), and what the
// view's ShowLoginError tells the user. Callers and the front ends rely on the numbers.
namespace LoginResult {
inline constexpr int Ok = 0;
// Company id, user name or password empty: nothing was sent.
inline constexpr int MissingAccessData = 1;
// The profile service refused the access data.
inline constexpr int Refused = 2;
// The profile service could not be reached.
inline constexpr int Unreachable = 3;
// The internet access (proxy) wants access data of its own.
inline constexpr int ProxyAuthentication = 4;
inline constexpr int ServerProblem = 5;
// The request could not be prepared (configuration, addresses).
inline constexpr int NotPrepared = 6;
}  // namespace LoginResult

}  // namespace wendra
