/*
 * Names the paths the server routes and builds the service URLs that answers hand to clients by
 * putting a path after a base URL.
 */
#pragma once

#include <string>
#include <string_view>

#include "catalogue/CatalogueService.h"

namespace wendra::refserver {

// The paths of the server's endpoints.
inline constexpr std::string_view kProfilePath = "/getmyprofile";
inline constexpr std::string_view kTicketPath = "/ticket";
inline constexpr std::string_view kUpdateDescriptionPath = "/updatedescription";
// The trailing slash lets the files route append its name pattern directly.
inline constexpr std::string_view kFilesPath = "/files/";
inline constexpr std::string_view kForgotPasswordPath = "/forgotpassword";

// The URL the profile names for a service of this kind.
inline std::string ServiceUrl(std::string_view baseUrl, catalogue::ServiceKind kind) {
    switch (kind) {
        case catalogue::ServiceKind::kTicket:
            return std::string(baseUrl) + std::string(kTicketPath);
        case catalogue::ServiceKind::kUpdateDescription:
            return std::string(baseUrl) + std::string(kUpdateDescriptionPath);
        case catalogue::ServiceKind::kForgotPassword:
            return std::string(baseUrl) + std::string(kForgotPasswordPath);
    }
    return std::string(baseUrl);
}

}  // namespace wendra::refserver
