#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::catalogue {

// One customer account: company id, user, password and the services it may use.
struct CatalogueAccount {
    std::string id;
    std::string user;
    std::string password;
    std::vector<std::string> services;

    bool Allows(std::string_view service) const {
        return std::find(services.begin(), services.end(), service) != services.end();
    }
};

}  // namespace wendra::catalogue
