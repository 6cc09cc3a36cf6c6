#pragma once

#include <string>
#include <string_view>

#include "Catalogue.h"
#include "ServiceAnswer.h"

namespace wendra::refserver {

// POST /getmyprofile: a get-my-profile-request in, the account's profile out.
//
// The answer lists, with their URLs, the services that were requested and that the account may
// use; an anonymous request (no account, user and password) may use the ticket and the
// forgot-password services. Refusals are answers with status "error" and one of these ids:
//   10 "request not readable"               the body is not a get-my-profile-request document
//   11 "incomplete access data"             some but not all of account, user and password
//   12 "unknown account or wrong password"
// A catalogue that cannot be read is the server's fault: HTTP 500.
class ProfileService {
public:
    static constexpr int kErrorNotReadable = 10;
    static constexpr int kErrorIncomplete = 11;
    static constexpr int kErrorUnknownAccount = 12;

    explicit ProfileService(const Catalogue& catalogue) : catalogue_(catalogue) {}

    ServiceAnswer Handle(std::string_view body, const std::string& baseUrl) const;

private:
    const Catalogue& catalogue_;
};

}  // namespace wendra::refserver
