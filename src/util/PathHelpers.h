#pragma once

#include <string>
#include <string_view>

namespace wendra {

// The path with a "/" appended unless it already ends in one; an empty path becomes "/".
std::string AddTrailingSeparator(std::string_view path);

}  // namespace wendra
