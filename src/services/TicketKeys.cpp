#include "services/TicketKeys.h"

#include <cstddef>
#include <cstdint>

namespace wendra {
namespace {

constexpr std::size_t kKeyDigits = 32;

// Character i of a key is table[i] - (base + step * i).
const std::uint8_t kSignatureTable[kKeyDigits] = {72,  87,  78,  102, 86,  99,  114, 102, 126, 110, 120,
                                                  138, 129, 150, 143, 141, 154, 156, 172, 162, 187, 174,
                                                  194, 187, 188, 191, 196, 221, 213, 228, 221, 240};
const std::uint8_t kRequestTable[kKeyDigits] = {96,  84,  104, 87,  91,  100, 102, 116, 110, 124, 107,
                                                113, 130, 122, 124, 144, 126, 146, 139, 155, 144, 142,
                                                163, 150, 149, 161, 161, 177, 178, 167, 189, 175};

std::string FromTable(const std::uint8_t* table, unsigned base, unsigned step) {
    // Read through volatile so that the compiler cannot fold the key into a constant text.
    const volatile std::uint8_t* entries = table;
    std::string key(kKeyDigits, '\0');
    for (std::size_t i = 0; i < kKeyDigits; ++i)
        key[i] = static_cast<char>(entries[i] - (base + step * static_cast<unsigned>(i)));
    return key;
}

}  // namespace

std::string BuildTicketSignatureKey() {
    return FromTable(kSignatureTable, 17, 5);
}

std::string BuildTicketRequestKey() {
    return FromTable(kRequestTable, 29, 3);
}

}  // namespace wendra
