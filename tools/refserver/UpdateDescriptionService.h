#pragma once

#include <string>

#include "Catalogue.h"
#include "ServiceAnswer.h"
#include "TicketStore.h"

namespace wendra::refserver {

// GET /updatedescription?service=S&ticket=T&entity=E;L&all=1[&beta=1]: the updates of one entity.
//
// The ticket must be valid and bound to S (else 403). "E;L" names the entity E and the client's
// level L. With all=1 every update is listed, otherwise only those that start at L. Updates
// released as beta are listed only with beta=1. Addresses stored relative to the catalogue are
// made absolute with the base URL the client used. 400 for missing fields, 404 for an entity the
// service does not describe, 500 when the catalogue cannot be read.
class UpdateDescriptionService {
public:
    struct Query {
        std::string service;
        std::string ticket;
        std::string entity;
        bool all = false;
        bool beta = false;
    };

    UpdateDescriptionService(const Catalogue& catalogue, TicketStore& tickets)
        : catalogue_(catalogue), tickets_(tickets) {}

    ServiceAnswer Handle(const Query& query, const std::string& baseUrl) const;

private:
    const Catalogue& catalogue_;
    TicketStore& tickets_;
};

}  // namespace wendra::refserver
