#pragma once

namespace wendra::refserver {

// The logref numbers of negative ticket answers. Small numbers are refusals of the request; the
// client maps numbers above 200000 to "problem with the server".
enum TicketLogref : int {
    kLogrefNotReadable = 11,     // the body does not decipher into a ticket-request document
    kLogrefUnknownKey = 12,      // the signature names another key than "1"
    kLogrefBadSignature = 13,    // the signature does not match the request
    kLogrefUnknownAccount = 14,  // unknown account or wrong password
    kLogrefUnknownService = 15,  // no such service, or one that hands out no tickets
    kLogrefNotAllowed = 16,      // the account may not use the service
    kLogrefAnonymous = 17,       // without access data only the forgot-password service
    kLogrefCatalogue = 200001,   // the catalogue cannot be read
    kLogrefStoreFull = 200002,   // too many valid tickets
    kLogrefNoRandom = 200003,    // the random source failed
};

}  // namespace wendra::refserver
