#pragma once

#include <chrono>
#include <string>

namespace wendra {
class IApplicationDataForView;
class CWendraView;
}  // namespace wendra

namespace wendra::frontend {

// What the download page shows at one refresh, as texts: a window's labels and progress bar, or
// the console's status line.
struct CProgressValues {
    int step = 0;
    std::string stepName;
    std::string variant;    // empty with a single configured variant
    int percent = 0;        // -1: working without a measure (decrypt, verify)
    std::string size;       // of the current variant, or of the unpacking
    std::string total;      // of the whole selection, only while that says more than `size`
    int totalPercent = -1;  // -1 without `total`
    std::string speed;
    std::string time;  // remaining while downloading, elapsed while decrypting, verifying, unpacking

    // All of it in one line (the console's status line): the non-empty parts joined by two blanks,
    // the total last.
    std::string Compose() const;
};

// Reads the progress from the data after each update, for the download page of either front end:
// sizes and speed of the current step, the remaining time while downloading and a clock that runs
// from the start of decrypting through verifying, and again from the start of unpacking.
class CProgressStatus {
public:
    using Clock = std::chrono::steady_clock;

    CProgressValues Read(IApplicationDataForView& data, CWendraView& view, Clock::time_point now);

private:
    int previousStep_ = 0;
    Clock::time_point stepStart_{};
};

}  // namespace wendra::frontend
