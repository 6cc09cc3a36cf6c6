#pragma once

#include <cstdint>
#include <string_view>

namespace wendra {

// The memory that decoding one block of a 7z archive takes, read from the coder list 7-Zip shows for
// it ("LZMA2:1536m BCJ", "LZMA:24", "PPMD:o6:mem192m"): LZMA dictionaries and PPMd models are
// allocated in full, whatever the block holds, before its first byte is decoded. The other coders
// keep buffers of a few MiB at most and are not counted.
class SevenZipMemoryNeed {
public:
    // The sum over the block's coders; 0 for coders without a size and for text it cannot read.
    static std::uint64_t OfMethod(std::string_view method);
    // A quarter of the physical memory; 256 MiB when the system does not tell.
    static std::uint64_t DefaultLimit();

private:
    // 7-Zip's size notation: "24" is 2^24, "1536m", "64k", "100b" are multiples.
    static std::uint64_t ParseSize(std::string_view text);
};

}  // namespace wendra
