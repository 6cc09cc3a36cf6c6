#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendra::frontend {

// The labels of the download page's progress: speed, time, sizes and percentages, the same in
// every front end.
class CProgressTexts {
public:
    // bits = bytes * 8: "%u Bit/s" below 1000, "%u kBit/s" below 1 000 000, else "%u MBit/s"
    // (integer divisions). Computed in 64 bits, so speeds above 512 MiB/s stay right.
    static std::string SpeedText(std::uint64_t bytesPerSecond);
    // "caption HH:MM:SS"; the hours do not wrap at 24.
    static std::string TimeText(std::string_view caption, std::uint64_t seconds);
    // Empty when both are 0; else "caption done / total", leaving out a part that is 0.
    static std::string SizeText(std::string_view caption, std::uint64_t done, std::uint64_t total);
    // done * 100 / total, at most 100; 0 while done or total is 0.
    static int Percent(std::uint64_t done, std::uint64_t total);
};

}  // namespace wendra::frontend
