#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wendra::catalogue {

// What a service of the catalogue is, which decides the endpoint the profile names for it.
enum class ServiceKind { kTicket, kUpdateDescription, kForgotPassword };

// Names of the kinds in catalogue.xml: "ticket", "update-description", "forgot-password".
std::string_view ServiceKindName(ServiceKind kind);
std::optional<ServiceKind> ParseServiceKind(std::string_view name);

struct CatalogueService {
    std::string name;
    ServiceKind kind = ServiceKind::kUpdateDescription;
};

}  // namespace wendra::catalogue
