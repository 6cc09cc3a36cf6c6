#pragma once

#include <string_view>

#include "Catalogue.h"
#include "ServiceAnswer.h"
#include "TicketStore.h"

namespace wendra::refserver {

// POST /forgotpassword with the form field "content" holding the client's invocation document:
// an HTML page that shows the decoded invocation, its language, where it forwards to and whether
// its ticket is a valid forgot-password ticket. A body without the field, or a field that is not
// an XML document, gets 400 with a page that says so.
class ForgotPasswordPage {
public:
    ForgotPasswordPage(const Catalogue& catalogue, TicketStore& tickets)
        : catalogue_(catalogue), tickets_(tickets) {}

    ServiceAnswer Handle(std::string_view body) const;

private:
    bool TicketValid(const std::string& ticket) const;

    const Catalogue& catalogue_;
    TicketStore& tickets_;
};

}  // namespace wendra::refserver
