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
//
// The page behaves as a site's page does in a browser: it has a favicon, a help link that opens in
// a new window (target="_blank"), a field to type into and a button whose script calls a function
// of window.external and shows whether that failed. Under "Request" it shows the content type and
// the body it received, byte for byte, so that a client can check what its browser sent.
class ForgotPasswordPage {
public:
    ForgotPasswordPage(const Catalogue& catalogue, TicketStore& tickets)
        : catalogue_(catalogue), tickets_(tickets) {}

    ServiceAnswer Handle(std::string_view body, std::string_view contentType) const;

    // GET /forgotpassword/help: the page the help link opens.
    static ServiceAnswer Help();
    // GET /favicon.ico: a 16 x 16 icon.
    static ServiceAnswer Favicon();

private:
    bool TicketValid(const std::string& ticket) const;

    const Catalogue& catalogue_;
    TicketStore& tickets_;
};

}  // namespace wendra::refserver
