/*
 * Formats the progress texts that every front end shows: speed in bits per second, time as a
 * clock, done/total sizes, and a percentage that is safe from overflow.
 */
#include "frontend/ProgressTexts.h"

#include <algorithm>
#include <cstdio>

#include "util/FormatSize.h"

namespace wendra::frontend {

std::string CProgressTexts::SpeedText(std::uint64_t bytesPerSecond) {
    // Example: 150 000 bytes/s is 1 200 000 bits, so the text reads "1 MBit/s"; 100 bytes/s gives
    // "800 Bit/s".
    const std::uint64_t bits = bytesPerSecond * 8;
    char text[48];
    if (bits < 1000)
        std::snprintf(text, sizeof text, "%u Bit/s", static_cast<unsigned>(bits));
    else if (bits < 1'000'000)
        std::snprintf(text, sizeof text, "%u kBit/s", static_cast<unsigned>(bits / 1000));
    else
        std::snprintf(text, sizeof text, "%llu MBit/s", static_cast<unsigned long long>(bits / 1'000'000));
    return text;
}

std::string CProgressTexts::TimeText(std::string_view caption, std::uint64_t seconds) {
    char clock[48];
    // Example: 3725 seconds gives "01:02:05".
    std::snprintf(clock, sizeof clock, "%02llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
    return std::string(caption) + " " + clock;
}

std::string CProgressTexts::SizeText(std::string_view caption, std::uint64_t done, std::uint64_t total) {
    // The caption is written only with at least one size, so an unknown size shows nothing at all.
    if (done == 0 && total == 0) return {};
    std::string text = std::string(caption) + " ";
    if (done != 0) {
        text += FormatSize(done);
        if (total != 0) text += " / ";
    }
    if (total != 0) text += FormatSize(total);
    return text;
}

int CProgressTexts::Percent(std::uint64_t done, std::uint64_t total) {
    // Example: done 50 and total 200 give 25.
    if (done == 0 || total == 0) return 0;
    if (done >= total) return 100;
    // done < total here: done * 100 overflows only beyond 184 PB, so divide first when that near.
    if (done > UINT64_MAX / 100) return static_cast<int>(std::min<std::uint64_t>(99, done / (total / 100)));
    return static_cast<int>(done * 100 / total);
}

}  // namespace wendra::frontend
