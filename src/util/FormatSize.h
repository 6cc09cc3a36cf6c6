#pragma once

#include <cstdint>
#include <string>

namespace wendra {

// A byte count for people: divided by 1000 while above 1000, two decimals with trailing zeros
// and point dropped, then " Byte", " KB", " MB", " GB", " TB", " PB" or " EB". The decimal mark is
// always "." whatever the locale. 0 -> "0 Byte", 1000 -> "1000 Byte", 1500000 -> "1.5 MB".
std::string FormatSize(std::uint64_t bytes);

}  // namespace wendra
