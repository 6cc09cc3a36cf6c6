/*
 * Keeps the request's texts; Set replaces the stored vector in one copy.
 */
#include "services/TicketParameters.h"

namespace wendra {

bool CTicketParameters::Set(const std::vector<std::string>& values) {
    if (values.size() != kCount) return false;
    values_ = values;
    return true;
}

}  // namespace wendra
