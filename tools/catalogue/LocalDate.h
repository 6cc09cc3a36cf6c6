#pragma once

#include <string>

namespace wendra::catalogue {

// Today's local date as "YYYY-MM-DD", the form of the provided and released markers.
std::string LocalDateToday();

}  // namespace wendra::catalogue
