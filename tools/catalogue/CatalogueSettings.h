#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/CatalogueAccount.h"
#include "catalogue/CatalogueService.h"

namespace wendra::catalogue {

// catalogue.xml: the services the server offers and the accounts that may use them.
//   <catalogue>
//     <service name="ticket_access" kind="ticket"/>
//     <service name="orva_download" kind="update-description"/>
//     <service name="password_forgotten" kind="forgot-password"/>
//     <account id="DEMO" user="demo" password="demo">
//       <allow service="ticket_access"/> ...
//     </account>
//   </catalogue>
class CatalogueSettings {
public:
    std::vector<CatalogueService> services;
    std::vector<CatalogueAccount> accounts;

    const CatalogueService* FindService(std::string_view name) const;
    // The account with this company id and user (both without regard to ASCII case) and exactly
    // this password; null when there is none.
    const CatalogueAccount* FindAccount(std::string_view id, std::string_view user,
                                        std::string_view password) const;

    static bool Load(const std::filesystem::path& path, CatalogueSettings& out, std::string& reason);
    bool Save(const std::filesystem::path& path, std::string& reason) const;
};

}  // namespace wendra::catalogue
