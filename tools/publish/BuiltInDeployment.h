#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendra::publish {

// The client configuration compiled into wendra-publish (data/wendra-config.xml, the demo
// deployment): which variants exist, and which service and entity each one asks for.
class BuiltInDeployment {
public:
    // The address of the maker's services that the document carries.
    static constexpr std::string_view kBuiltInBaseUrl = "http://127.0.0.1:8470";
    static constexpr std::string_view kTicketServiceName = "ticket_access";

    // False with a reason when the document is not compiled in or cannot be read.
    static bool Load(BuiltInDeployment& out, std::string& reason);

    const std::vector<std::string>& Variants() const { return variants_; }
    const std::string& ForgotPasswordService() const { return forgotPasswordService_; }
    // The service name and the entity (placeholders replaced) of a variant; false when the
    // configuration does not name both for it.
    bool Describe(std::string_view variant, std::string& service, std::string& entity) const;

    // The document with every address of the maker's services moved to `baseUrl`.
    std::string ClientConfiguration(std::string_view baseUrl) const;

private:
    std::string text_;
    std::vector<std::string> variants_;
    std::string forgotPasswordService_;
};

}  // namespace wendra::publish
