#pragma once

#include <cstdint>
#include <string_view>

namespace wendra::refserver {

// How a file of `size` bytes answers a Range header.
struct ByteRange {
    enum class Kind {
        kWhole,          // no range, another unit, several ranges or a malformed one: 200, the whole file
        kPart,           // 206 with first..last (inclusive)
        kUnsatisfiable,  // 416: the range starts at or past the end
    };

    Kind kind = Kind::kWhole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    // Single ranges "bytes=a-b", "bytes=a-" and "bytes=-n"; an end past the file is cut to it.
    static ByteRange Resolve(std::string_view header, std::uint64_t size);
};

}  // namespace wendra::refserver
