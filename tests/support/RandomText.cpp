/*
 * Fills n bytes from an xorshift state started from seed, each byte being the top eight bits of
 * the state times a constant.
 */
#include "support/RandomText.h"

namespace wendra::test {

std::string RandomText(std::size_t n, std::uint64_t seed) {
    std::string out(n, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : out) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        c = static_cast<char>((state * 0x2545F4914F6CDD1Dull) >> 56);
    }
    return out;
}

}  // namespace wendra::test
