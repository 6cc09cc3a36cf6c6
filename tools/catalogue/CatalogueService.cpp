/*
 * Converts between ServiceKind and its catalogue.xml name. Parsing compares the input with each
 * kind's name, so both directions share one spelling and the match is case-sensitive.
 */
#include "catalogue/CatalogueService.h"

namespace wendra::catalogue {

std::string_view ServiceKindName(ServiceKind kind) {
    switch (kind) {
        case ServiceKind::kTicket:
            return "ticket";
        case ServiceKind::kUpdateDescription:
            return "update-description";
        case ServiceKind::kForgotPassword:
            return "forgot-password";
    }
    // Reached only for a value outside the enumerators; the empty result matches no name in
    // ParseServiceKind.
    return "";
}

std::optional<ServiceKind> ParseServiceKind(std::string_view name) {
    for (const ServiceKind kind :
         {ServiceKind::kTicket, ServiceKind::kUpdateDescription, ServiceKind::kForgotPassword}) {
        if (ServiceKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace wendra::catalogue
