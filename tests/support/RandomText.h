#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wendra::test {

// `n` bytes of xorshift64* output for `seed`: the same bytes for the same seed on every run.
std::string RandomText(std::size_t n, std::uint64_t seed);

}  // namespace wendra::test
