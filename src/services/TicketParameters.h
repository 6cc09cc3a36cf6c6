#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wendra {

// The inputs of one ticket request, 11 texts in this order: url, serviceName, agentName,
// agentVersion, country, language, level, account, user, password, message. A value: the
// controller fills its own and hands a copy to each request.
class CTicketParameters {
public:
    static constexpr std::size_t kCount = 11;
    enum eIndex : std::size_t {
        eUrl = 0,
        eServiceName,
        eAgentName,
        eAgentVersion,
        eCountry,
        eLanguage,
        eLevel,
        eAccount,
        eUser,
        ePassword,
        eMessage
    };

    CTicketParameters() : values_(kCount) {}

    // False, nothing changed, unless exactly kCount values.
    bool Set(const std::vector<std::string>& values);
    std::vector<std::string> Get() const { return values_; }

private:
    std::vector<std::string> values_;
};

}  // namespace wendra
