/*
 * Formats today's local date with the reentrant localtime_r; the 16-byte buffer holds "YYYY-MM-DD"
 * with its terminator.
 */
#include "catalogue/LocalDate.h"

#include <ctime>

namespace wendra::catalogue {

std::string LocalDateToday() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace wendra::catalogue
