#include "services/TicketParameters.h"

namespace wendra {

bool CTicketParameters::Set(const std::vector<std::string>& values) {
    if (values.size() != kCount) return false;
    values_ = values;
    return true;
}

CTicketParameters& TheTicketParameters() {
    static CTicketParameters parameters;
    return parameters;
}

}  // namespace wendra
