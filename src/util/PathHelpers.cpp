#include "util/PathHelpers.h"

namespace wendra {

std::string AddTrailingSeparator(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

}  // namespace wendra
